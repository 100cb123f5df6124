#!/usr/bin/env bash
# Benchmarks quillkit over a whole game's folders (bench/folders_gen.py: 300
# tables, about 250,000 entries, three of them of 50,000; version 1.0 and
# 1.1, a translation of 1.0 with review files, the project memory), side by
# side in one run (bench/folders_measure.py):
#   each folder command      at most 1.5x the same command over ONE table
#                            holding all the folder's entries
#   merge --old --report     at most 0.1x msgmerge --previous over the same
#     --tm of the folder     catalogs (one per table, summed)
#   peak memory              at most 2x the files the command reads
# Prints Markdown tables and exits 1 when a target is missed.
#
# Usage: bench/folders.sh [--report-only] [--runs N] [--scale F] [--no-msgmerge]
#                         [--only po,xliff] [--dir DIR] [--quillkit PATH]
#   --scale F      every table's size times F (a quick run); the game is made
#                  again only when the scale changes
#   --quillkit     a quillkit built already (default: a Release build in build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir="${TMPDIR:-/tmp}/quill-bench-folders"
pass=()
kit=""
while [ $# -gt 0 ]; do
    case "$1" in
        --dir) dir=$2; shift 2 ;;
        --quillkit) kit=$(realpath "$2"); shift 2 ;;
        --report-only|--no-msgmerge) pass+=("$1"); shift ;;
        --runs|--scale|--only) pass+=("$1" "$2"); shift 2 ;;
        -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

for tool in msgmerge /usr/bin/time /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
if [ -z "$kit" ]; then
    build="$root/build/bench"
    mkdir -p "$root/build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILL_NATIVE_TESTS=OFF \
        >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
    cmake --build "$build" -j"${QUILL_BENCH_JOBS:-2}" --target quillkit >"$build.build.log" 2>&1 ||
        { tail -n 40 "$build.build.log"; exit 1; }
    kit="$build/quillkit/quillkit"
fi
exec /usr/bin/python3 bench/folders_measure.py --quillkit "$kit" --dir "$dir" "${pass[@]}"
