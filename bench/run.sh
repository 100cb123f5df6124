#!/usr/bin/env bash
# Benchmarks quillcast against iconv (the bare code-page conversion) and
# msgfmt/msgunfmt (the usual string-table compiler) on generated tables of
# 10,000 to 1,000,000 entries, in both directions, with peak memory; then
# both directions and the editor's load on tables of every index order; and
# the editor's find through 200,000 entries.
# Prints the tables and exits 1 when a target is missed.
#
# Usage: bench/run.sh [--report-only] [--sizes N,N,...] [--order-size N]
#                     [--growth-sizes N,N] [--markdown FILE] [--dir DIR]
#   --report-only  print the figures, never fail on a target
#   --dir DIR      where the tables go (default: $TMPDIR/quill-bench); they
#                  are kept there and made again only when the generator changes
# Environment: QUILL_BENCH_JOBS (default 2) for the build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

dir="${TMPDIR:-/tmp}/quill-bench"
pass=()
while [ $# -gt 0 ]; do
    case "$1" in
        --dir) dir=$2; shift 2 ;;
        --report-only) pass+=("$1"); shift ;;
        --sizes|--order-size|--growth-sizes|--markdown|--target-size) pass+=("$1" "$2"); shift 2 ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

tools/deps.sh native bench
# The sort micro-benchmark's library.
if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libbenchmark-dev >/dev/null ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libbenchmark-dev >/dev/null; } ||
        { echo "cannot install libbenchmark-dev" >&2; exit 1; }
fi
for tool in hyperfine msgfmt msgunfmt iconv python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

build="$root/build/bench"
mkdir -p "$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILL_NATIVE_TESTS=OFF -DQUILL_SORT_BENCH=ON \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"${QUILL_BENCH_JOBS:-2}" --target quillcast sort_bench editor_load editor_list find_bench >"$build.build.log" 2>&1 ||
    { tail -n 40 "$build.build.log"; exit 1; }

status=0
python3 bench/measure.py --quillcast "$build/converter/quillcast" --sort-bench "$build/bench/sort_bench" \
    --editor-load "$build/bench/editor_list" --dir "$dir" "${pass[@]}" || status=$?
# The editor's load of a million entries, keeping the file's texts and not.
echo
"$build/bench/editor_load" $(printf '%s\n' "${pass[@]}" | grep -x -- --report-only) || status=$?
# The editor's find through 200,000 entries: 0.2 s at most.
echo
"$build/bench/find_bench" $(printf '%s\n' "${pass[@]}" | grep -x -- --report-only) || status=$?
exit $status
