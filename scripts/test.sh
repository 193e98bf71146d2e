#!/usr/bin/env bash
# Builds Velmora and runs every test (unit, sim and, where WebKitGTK can run, e2e).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j2
# End-to-end tests open real windows: give them a virtual display when there is none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 -L 'unit|sim|e2e' "$@"
fi
exec ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 -L 'unit|sim|e2e' "$@"
