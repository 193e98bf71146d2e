#!/usr/bin/env bash
# Builds the velmora shell and runs it on the demo application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j2 --target velmora
exec "$BUILD_DIR/app/velmora" inspect examples/demo "$@"
