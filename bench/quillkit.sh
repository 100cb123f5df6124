#!/usr/bin/env bash
# Benchmarks quillkit on two generated tables of 1,000,000 entries (a
# version and the next: 5 % of the texts changed, 1 % removed, 1 % added)
# and a translation of the first, against its yardsticks:
#   diff, merge, check   at most 2x LoadStfTable of the tables they read
#                        (merge --old reads three)
#   dump, po             write at least as many bytes a second as
#                        quillcast's STF -> rows
# Prints a Markdown table and exits 1 when a target is missed.
# With --suggestions: merge's suggestions against gettext's msgmerge
# --previous on the same catalogs instead (bench/suggestions_measure.py:
# 100,000 entries by default; msgmerge's fuzzy search grows with the square
# of the catalog and runs for a quarter of an hour or more there).
#
# Usage: bench/quillkit.sh [--suggestions [--runs N]] [--report-only] [--count N] [--dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir="${TMPDIR:-/tmp}/quill-bench"
pass=()
suggestions=0
while [ $# -gt 0 ]; do
    case "$1" in
        --dir) dir=$2; shift 2 ;;
        --report-only) pass+=("$1"); shift ;;
        --count|--runs) pass+=("$1" "$2"); shift 2 ;;
        --suggestions) suggestions=1; shift ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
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

if [ $suggestions = 1 ]; then
    exec /usr/bin/python3 bench/suggestions_measure.py --quillkit "$build/quillkit/quillkit" --dir "$dir" "${pass[@]}"
fi
exec python3 bench/quillkit_measure.py --quillcast "$build/converter/quillcast" \
    --quillkit "$build/quillkit/quillkit" --load-tables "$build/bench/load_tables" --dir "$dir" "${pass[@]}"
