#!/usr/bin/env bash
# Runs the native converter end to end under valgrind memcheck: good inputs,
# bad inputs and failing outputs, each run required to end with its own exit
# status and without any memory error or leak.
# Usage: fuzz/valgrind_e2e.sh WORK_DIR [QUILLCAST]
#   Without QUILLCAST, a plain (unsanitized) quillcast is built in WORK_DIR.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 WORK_DIR [QUILLCAST]" >&2; exit 2; }
work=$(mkdir -p "$1" && cd "$1" && pwd)
command -v valgrind >/dev/null || { echo "valgrind: not installed (apt-get install valgrind)" >&2; exit 1; }

if [ $# -ge 2 ]; then
    built=$2
else
    echo "valgrind: building quillcast"
    if ! { cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_NATIVE_TESTS=OFF &&
           cmake --build "$work/build" --target quillcast -j2; } >"$work/build.log" 2>&1; then
        tail -n 40 "$work/build.log"
        echo "valgrind: building quillcast failed" >&2
        exit 1
    fi
    built="$work/build/converter/quillcast"
fi

# The converter works in its own directory (Log.txt lies there), so it gets
# one of its own; the cases lie elsewhere.
rm -rf "$work/bin" "$work/cases" "$work/game"
mkdir -p "$work/bin" "$work/cases" "$work/game"
cp "$built" "$work/bin/quillcast"
cases="$work/cases"
export QUILLCAST_GAME_DIR="$work/game"

# Inputs, made here. Texts in code page 932.
printf 'index\tname\tvalue\r\n>format -tsv\r\n>file %%GAME%%\\string\\ja\\ui.txt\r\n1\ttitle\tHello<br>World\r\n2\tquit\tBye\r\n' >"$cases/names.txt"
printf 'index,name,value\n>FORMAT - csv\n9,dropped,x\n>file sections_a.txt\n1,a,x,y\n\n>File\tsections_b.txt\n2,b,<BR>z\n' >"$cases/sections.txt"
printf '\x83\x65\x83\x4c\x83\x58\x83\x67\n3\t\x96\xbc\x91\x4f\t\x93\xfa\x96\x7b\x8c\xea\\\r\n4\t\x83\x5c\x5c\t\x95\x5c\r\n' >"$cases/japanese.txt"
printf 'index\tname\tvalue\n7\tN\n' >"$cases/one_delimiter.txt"
printf 'index\tname\tvalue\n>file /proc/no/such/dir/x.txt\n1\ta\tb\n' >"$cases/unwritable.txt"
printf '' >"$cases/empty.txt"
printf '\xcd\xab\x00\x00\x01\x03\x00\x00\x00\x02\x00\x00\x00\x01\x00' >"$cases/cut.stf"
printf '\xcd\xab\x00\x00\x01\x02\x00\x00\x00\xff\xff\xff\x7f' >"$cases/huge_count.stf"
mkdir -p "$cases/a_directory"
# A table whose rows lose characters, a lone CR and a name with a TAB; UTF-8 rows back.
printf '\xcd\xab\x00\x00\x01\x04\x00\x00\x00\x03\x00\x00\x00\x01\x00\x00\x00\xff\xff\xff\xff\x02\x00\x00\x00\xe9\x00\x3d\xd8\x02\x00\x00\x00\xff\xff\xff\xff\x03\x00\x00\x00a\x00\x0d\x00b\x00\x03\x00\x00\x00\xff\xff\xff\xff\x01\x00\x00\x00x\x00\x01\x00\x00\x00\x01\x00\x00\x00a\x02\x00\x00\x00\x01\x00\x00\x00b\x03\x00\x00\x00\x03\x00\x00\x00c\x09d' >"$cases/lossy.stf"
cp "$cases/lossy.stf" "$cases/lossy_utf8.stf"
printf '\xef\xbb\xbfindex\tname\tvalue\r\n>file utf8_out.txt\r\n1\t\xe5\x90\x8d\tcaf\xc3\xa9<br>\xf0\x9f\x98\x80\r\n2\tcaf\xc3\xa9\t\xff\r\n>file caf\xc3\xa9.txt\r\n3\ta\tb\r\n' >"$cases/utf8.txt"
# A large table: the block reader, the list growth and the 64 KiB buffers.
awk 'BEGIN { print "index\tname\tvalue"; print ">file big/large.txt"; for (i = 0; i < 20000; i++) printf "%d\tname%d\tvalue %d<br>line two\r\n", i, i, i }' >"$cases/large.txt"

passed=0
failed=0
# run NAME EXPECTED_STATUS ARGS...: one run under valgrind.
run() {
    local name=$1 expected=$2
    shift 2
    local log="$work/$name.valgrind.log"
    valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=definite,indirect,possible --log-file="$log" \
        "$work/bin/quillcast" "$@" </dev/null >"$work/$name.out" 2>&1
    local status=$?
    if [ "$status" -eq "$expected" ] && [ ! -s "$log" ]; then
        passed=$((passed + 1))
        echo "  ok   $name (exit $status)"
    else
        failed=$((failed + 1))
        echo "  FAIL $name: exit $status, expected $expected"
        sed 's/^/    /' "$work/$name.out" | head -n 20
        sed 's/^/    /' "$log" | head -n 60
    fi
}
# expect NAME CONDITION...: a check of what a run left.
expect() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "  FAIL $name: $*"
    fi
}

run text_to_stf 0 "$cases/names.txt"
expect text_to_stf test -s "$work/game/string/ja/ui.stf"
run stf_to_text 0 "$work/game/string/ja/ui.stf"
expect stf_to_text grep -q 'Hello<br>World' "$work/game/string/ja/ui.txt"
run sections 0 "$cases/sections.txt"
expect sections test -s "$work/bin/sections_a.stf" -a -s "$work/bin/sections_b.stf"
run japanese 0 "$cases/japanese.txt"
run large 0 "$cases/large.txt"
run large_back 0 "$work/bin/big/large.stf"
expect large_back test "$(wc -l <"$work/bin/big/large.txt")" -eq 20001
# The text export exists now: the save dialog has no one to ask, so it is cancelled.
run text_exists 253 "$work/bin/big/large.stf"
run one_delimiter 253 "$cases/one_delimiter.txt"
expect one_delimiter test ! -e "$cases/one_delimiter.stf"
run unwritable 253 "$cases/unwritable.txt"
run empty 253 "$cases/empty.txt"
run cut_stf 253 "$cases/cut.stf"
run huge_count 253 "$cases/huge_count.stf"
run directory 253 "$cases/a_directory"
# A name typed wrong is reported and fails on the command line.
run missing_only 253 "$cases/no_such_file.txt"
run losses 252 "$cases/lossy.stf"
run losses_utf8 252 --utf8 "$cases/lossy_utf8.stf"
expect losses_utf8 test "$(head -c 3 "$cases/lossy_utf8.txt")" = $'\xef\xbb\xbf'
run utf8_rows 253 "$cases/utf8.txt"
expect utf8_rows test -s "$work/bin/utf8_out.stf"
run usage 2 --no-such-option
run no_arguments 255
run batch 253 "$cases/names.txt" "$cases/cut.stf" "$cases/no_such_file.txt" "$cases/sections.txt"
expect no_temporary_files test -z "$(find "$work" -name '~quill-*.tmp')"

echo "valgrind: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
