#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) from the project's sources and runs each for a
# bounded time, then runs the native converter end to end under valgrind.
# Exits non-zero on any crash, leak, sanitizer report or broken expectation.
#
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
#   SECONDS_PER_TARGET defaults to $FUZZ_SECONDS, else 15.
#   FUZZ_TARGETS="load_stf cp932" runs only those targets; FUZZ_VALGRIND=0
#   skips the valgrind runs.
# Findings go to BUILD_DIR/artifacts; the corpus grows in BUILD_DIR/corpus.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [SECONDS_PER_TARGET]" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
seconds=${2:-${FUZZ_SECONDS:-15}}
targets=(${FUZZ_TARGETS:-load_stf convert_text write_rows cp932})

cxx=${FUZZ_CXX:-}
if [ -z "$cxx" ]; then
    for candidate in clang++ clang++-14; do
        command -v "$candidate" >/dev/null && { cxx=$candidate; break; }
    done
fi
[ -n "$cxx" ] || { echo "fuzz: clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }

sanitizers=address,undefined
cflags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fno-sanitize-recover=all -I"$root")
# The platform functions that fuzz/fuzz_support.cpp puts a fence around.
wraps=()
for symbol in _Z16PlatformOpenFilePKcS0_ _Z23PlatformCreateDirectoryPKc _Z18PlatformDeleteFilePKc \
              _Z20PlatformBeginReplacePKcPP8_IO_FILE _Z18PlatformPathExistsPKc _Z27PlatformSetCurrentDirectoryPKc \
              _Z18PlatformMessageBoxPvPKcS1_j _Z22PlatformOpenFileDialogP10FileDialog \
              _Z22PlatformSaveFileDialogP10FileDialog; do
    wraps+=("-Wl,--wrap=$symbol")
done

# The code under test: every library source, no tests and no program entry.
sources=()
for source in "$root"/common/*.cpp "$root"/stf/*.cpp "$root"/platform/posix/*.cpp \
              "$root"/converter/*.cpp "$root"/fuzz/fuzz_support.cpp; do
    [ -f "$source" ] || continue
    case "$(basename "$source")" in
        *_test.cpp|main_*.cpp) continue ;;
    esac
    sources+=("$source")
done
has_converter=0
[ -f "$root/converter/convert_file.cpp" ] && has_converter=1

echo "=== fuzz: building with $cxx in $out"
mkdir -p "$out/obj" "$out/artifacts" "$out/corpus"
newest_header=$(find "$root/common" "$root/stf" "$root/platform" "$root/converter" "$root/fuzz" \
                     \( -name '*.h' -o -name '*.inc' \) -printf '%T@\n' 2>/dev/null | sort -n | tail -n 1)
objects=()
pids=()
build_failed=0
for source in "${sources[@]}"; do
    rel=${source#"$root"/}
    object="$out/obj/${rel//\//_}.o"
    objects+=("$object")
    if [ -f "$object" ] && [ "$(stat -c %Y "$object")" -ge "$(stat -c %Y "$source")" ] &&
       [ "$(stat -c %Y "$object")" -ge "${newest_header%.*}" ]; then
        continue
    fi
    "$cxx" "${cflags[@]}" -fsanitize=fuzzer-no-link,$sanitizers -c "$source" -o "$object" &
    pids+=($!)
    if [ ${#pids[@]} -ge 2 ]; then
        wait "${pids[0]}" || build_failed=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || build_failed=1; done
[ $build_failed -eq 0 ] || { echo "fuzz: compiling the sources failed" >&2; exit 1; }

for target in "${targets[@]}"; do
    if [ "$target" = convert_text ] && [ $has_converter -eq 0 ]; then
        continue
    fi
    "$cxx" "${cflags[@]}" -fsanitize=fuzzer,$sanitizers "$root/fuzz/fuzz_$target.cpp" "${objects[@]}" \
        "${wraps[@]}" -o "$out/fuzz_$target" || { echo "fuzz: linking fuzz_$target failed" >&2; exit 1; }
done

python3 "$root/fuzz/make_seeds.py" "$out/seeds"

# A smaller quarantine keeps the large stream buffers from costing a page
# fault each; use-after-free is still caught within it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
status=0
passed=0
failed=0
for target in "${targets[@]}"; do
    [ -x "$out/fuzz_$target" ] || continue
    corpus="$out/corpus/$target"
    mkdir -p "$corpus"
    inputs=("$corpus" "$out/seeds/$target")
    [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
    options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192
             -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-")
    [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
    echo "=== fuzz: $target for ${seconds}s"
    if "$out/fuzz_$target" "${options[@]}" "${inputs[@]}" >"$out/$target.log" 2>&1; then
        grep -E "^(stat::number_of_executed_units|stat::new_units_added|Done)" "$out/$target.log" || true
        passed=$((passed + 1))
    else
        tail -n 60 "$out/$target.log"
        echo "!!! fuzz: $target found a failure; the input is in $out/artifacts (log: $out/$target.log)" >&2
        failed=$((failed + 1))
        status=1
    fi
done

if [ "${FUZZ_VALGRIND:-1}" != 0 ]; then
    echo "=== valgrind: the native converter end to end"
    if bash "$root/fuzz/valgrind_e2e.sh" "$out/valgrind"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        status=1
    fi
fi

echo "fuzz: $passed passed, $failed failed"
exit $status
