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
}

mkdir -p build
for stage in "${stages[@]}"; do
    case "$stage" in
        native)
            tools/deps.sh native browser || { failures+=("native: packages"); failed=$((failed + 1)); continue; }
            ctest_stage native
            ;;
        sanitize)
            tools/deps.sh native || { failures+=("sanitize: packages"); failed=$((failed + 1)); continue; }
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
            fi
            ;;
        *) echo "unknown stage: $stage" >&2; exit 2 ;;
    esac
done

echo
[ ${#failures[@]} -gt 0 ] && printf 'FAILED: %s\n' "${failures[@]}"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
