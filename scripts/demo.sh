#!/usr/bin/env bash
# Builds the velmora shell and runs the demo application in a window.
# Extra arguments go to `velmora run` (for example --screenshot demo.png to save the first page
# and exit). Without a display, run it as: xvfb-run -a bash scripts/demo.sh --screenshot demo.png
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j2 --target velmora
exec "$BUILD_DIR/app/velmora" run examples/demo "$@"
