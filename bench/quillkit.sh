#!/usr/bin/env bash
# Benchmarks quillkit on two generated tables of 1,000,000 entries (a
# version and the next: 5 % of the texts changed, 1 % removed, 1 % added)
# and a translation of the first, against its yardsticks:
#   diff, merge, check   at most 2x LoadStfTable of the tables they read
#                        (merge --old reads three)
#   dump, po             write at least as many bytes a second as
#                        quillcast's STF -> rows
# Prints a Markdown table and exits 1 when a target is missed.
#
# Usage: bench/quillkit.sh [--report-only] [--count N] [--dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir="${TMPDIR:-/tmp}/quill-bench"
pass=()
while [ $# -gt 0 ]; do
    case "$1" in
        --dir) dir=$2; shift 2 ;;
        --report-only) pass+=("$1"); shift ;;
        --count) pass+=("$1" "$2"); shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

tools/deps.sh native bench
build="$root/build/bench"
mkdir -p "$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILL_NATIVE_TESTS=OFF \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"${QUILL_BENCH_JOBS:-2}" --target quillcast quillkit load_tables >"$build.build.log" 2>&1 ||
    { tail -n 40 "$build.build.log"; exit 1; }

exec python3 bench/quillkit_measure.py --quillcast "$build/converter/quillcast" \
    --quillkit "$build/quillkit/quillkit" --load-tables "$build/bench/load_tables" --dir "$dir" "${pass[@]}"
