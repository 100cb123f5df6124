#!/usr/bin/env bash
# The memory of a workbench session of edits (bench/table_edit_memory.cpp):
# builds it in Release under build/bench-memory and runs it; exits 1 when the
# session ends above 1.5 times the memory it started with.
# Usage: bench/table_edit_memory.sh [--entries N] [--edits N] [--report-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/bench-memory"
mkdir -p build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILL_NATIVE_TESTS=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"${QUILL_BENCH_JOBS:-2}" --target table_edit_memory >"$build.build.log" 2>&1 ||
    { tail -n 40 "$build.build.log"; exit 1; }
exec "$build/bench/table_edit_memory" "$@"
