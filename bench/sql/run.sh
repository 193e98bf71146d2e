#!/bin/sh
# The SQL workload through the real shell against its baselines (see bench_sql_shell.cpp).
#   xvfb-run -a bench/sql/run.sh BUILD_DIR [ROUNDS]
# sql.js (WASM SQLite) comes from the npm registry into BUILD_DIR/bench-scratch; it is a
# baseline for this benchmark only, never a dependency of the project.
set -eu
BUILD=${1:-build}
ROUNDS=${2:-7}
SQLJS_VERSION=1.17.0
SCRATCH="$BUILD/bench-scratch/sqljs-$SQLJS_VERSION"
if [ ! -f "$SCRATCH/node_modules/sql.js/dist/sql-wasm.wasm" ]; then
    mkdir -p "$SCRATCH"
    npm install --prefix "$SCRATCH" --no-save --no-audit --no-fund "sql.js@$SQLJS_VERSION" >&2
fi
cmake --build "$BUILD" --target bench_sql_shell >&2
exec "$BUILD/bench/bench_sql_shell" --rounds "$ROUNDS" --sqljs "$SCRATCH/node_modules/sql.js/dist"
