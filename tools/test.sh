#!/usr/bin/env bash
# Runs every test: the native unit and end-to-end tests, the same under
# AddressSanitizer/UBSan, the fuzz targets for a bounded time, and the
# Windows programs under wine. Installs what it needs when run as root.
# Usage: tools/test.sh [native|sanitize|fuzz|windows ...]   (default: all)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(native sanitize fuzz windows)
jobs=$(nproc 2>/dev/null || echo 2)

passed=0
failed=0
failures=()

# Adds the counts of a ctest log to the totals.
count_ctest() {
    local log=$1 line total bad
    line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
    if [ -z "$line" ]; then
        failed=$((failed + 1))
        return
    fi
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

# Tests that may skip, with their reasons; any other skip is a failure, so
# that a clone or a machine that quietly tests less is noticed.
allowed_skips="$root/tests/allowed-skips.txt"

# Whether a skipped test (its ctest name, or a Windows stage message) is listed.
skip_allowed() {
    local name=$1 entry reason
    [ -f "$allowed_skips" ] || return 1
    while IFS=$'\t' read -r entry reason; do
        [ "$entry" = "$name" ] && [ -n "$reason" ] && return 0
    done < <(grep -v '^#' "$allowed_skips")
    return 1
}

# Counts each skip of a stage that the list does not allow as a failure.
# The skips come one a line on standard input.
count_skips() {
    local stage=$1 name
    while IFS= read -r name; do
        [ -z "$name" ] && continue
        if skip_allowed "$name"; then
            echo "skipped (listed in tests/allowed-skips.txt): $name"
        else
            echo "!!! SKIPPED, and not listed in tests/allowed-skips.txt: $name" >&2
            failures+=("$stage: skipped $name")
            failed=$((failed + 1))
        fi
    done
}

# The names in ctest's "The following tests did not run:" list (skipped,
# disabled, not run), e.g. "\t 12 - platform_tests.Replace.X (Skipped)".
ctest_skips() {
    sed -n '/^The following tests did not run:/,/^$/p' "$1" |
        sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \((Skipped|Disabled|Not Run)\)[[:space:]]*$/\1/p'
}

# Configures, builds and runs ctest in build/NAME with the given cmake options.
ctest_stage() {
    local name=$1
    shift
    local dir="$root/build/$name"
    echo "=== $name: build"
    if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1; then
        cat "$dir.configure.log"
        failures+=("$name: configure")
        failed=$((failed + 1))
        return
    fi
    if ! cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1; then
        tail -n 60 "$dir.build.log"
        failures+=("$name: build")
        failed=$((failed + 1))
        return
    fi
    echo "=== $name: ctest"
    (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 900) 2>&1 | tee "$dir.ctest.log" | grep -vE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed"
    local before=$failed
    count_ctest "$dir.ctest.log"
    [ "$failed" -gt "$before" ] && failures+=("$name: tests")
    count_skips "$name" < <(ctest_skips "$dir.ctest.log")
}

mkdir -p build
# The slow judges' answers (quillkit/tests/judges.py), shared by the stages of
# this run: the sanitizers' run of the same tests hands them the same bytes.
export QUILL_JUDGE_CACHE="$root/build/judges"
rm -rf "$QUILL_JUDGE_CACHE"
for stage in "${stages[@]}"; do
    case "$stage" in
        native)
            tools/deps.sh native judges browser || { failures+=("native: packages"); failed=$((failed + 1)); continue; }
            ctest_stage native
            ;;
        sanitize)
            tools/deps.sh native judges || { failures+=("sanitize: packages"); failed=$((failed + 1)); continue; }
            ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
                ctest_stage sanitize -DQUILL_SANITIZE=ON -DQUILL_BROWSER_TESTS=OFF
            ;;
        fuzz)
            if [ -x fuzz/run.sh ] || [ -f fuzz/run.sh ]; then
                tools/deps.sh native fuzz || { failures+=("fuzz: packages"); failed=$((failed + 1)); continue; }
                echo "=== fuzz"
                if bash fuzz/run.sh "$root/build/fuzz" 2>&1 | tee build/fuzz.log; then
                    passed=$((passed + 1))
                else
                    failed=$((failed + 1)); failures+=("fuzz")
                fi
            fi
            ;;
        windows)
            if [ -f winstage/run.sh ]; then
                echo "=== windows (wine)"
                if ! tools/deps.sh native windows; then
                    echo "!!! THE WINDOWS STAGE CANNOT RUN HERE (needs root and apt-get); it was NOT tested" >&2
                    failures+=("windows: cannot run"); failed=$((failed + 1)); continue
                fi
                bash winstage/run.sh "$root/build/native" "$root/build/windows" 2>&1 | tee build/windows.log
                line=$(grep -E "^[a-z ]*:? *[0-9]+ passed, [0-9]+ failed" build/windows.log | tail -n 1)
                if [ -n "$line" ]; then
                    p=$(sed -E 's/.*([^0-9]|^)([0-9]+) passed.*/\2/' <<<"$line")
                    f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")
                    passed=$((passed + p)); failed=$((failed + f))
                    [ "$f" -gt 0 ] && failures+=("windows")
                else
                    failed=$((failed + 1)); failures+=("windows: no result")
                fi
                # The stage says "not compared" or "skipped" where it left something out.
                count_skips windows < <(grep -iE "not compared|skipped" build/windows.log |
                                          sed -E 's/^[!* ]+//')
            fi
            ;;
        *) echo "unknown stage: $stage" >&2; exit 2 ;;
    esac
done

echo
[ ${#failures[@]} -gt 0 ] && printf 'FAILED: %s\n' "${failures[@]}"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
