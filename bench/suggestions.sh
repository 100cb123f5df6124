#!/usr/bin/env bash
# Suggestions for a version update: quillkit's merge against gettext's
# msgmerge --previous on the same catalogs, side by side in one run (see
# bench/suggestions_measure.py). Target: quillkit at most a tenth of
# msgmerge's time, and every right suggestion of msgmerge's made too.
# msgmerge's fuzzy search grows with the square of the catalog: at the
# default 100,000 entries it runs for a quarter of an hour or more.
#
# Usage: bench/suggestions.sh [--report-only] [--count N] [--runs N] [--dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir="${TMPDIR:-/tmp}/quill-bench"
pass=()
while [ $# -gt 0 ]; do
    case "$1" in
        --dir) dir=$2; shift 2 ;;
        --report-only) pass+=("$1"); shift ;;
        --count|--runs) pass+=("$1" "$2"); shift 2 ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

tools/deps.sh native bench
build="$root/build/bench"
mkdir -p "$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILL_NATIVE_TESTS=OFF \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"${QUILL_BENCH_JOBS:-2}" --target quillkit >"$build.build.log" 2>&1 ||
    { tail -n 40 "$build.build.log"; exit 1; }

exec /usr/bin/python3 bench/suggestions_measure.py --quillkit "$build/quillkit/quillkit" --dir "$dir" "${pass[@]}"
