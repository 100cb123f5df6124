#!/usr/bin/env bash
# The Windows stage: quillcast.exe, quillpad.exe and quillkit.exe as a user on Japanese
# Windows runs them, under wine on a virtual display, in a wine prefix with
# code page 932 made for this run. A watcher program (watcher.exe) answers
# every message box and drives the editor's dialog; the converter's results
# are compared byte for byte with the native build's.
#
# Usage: bash winstage/run.sh [NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]]
#   The build directories default to build-ws-native and build-ws-win beside
#   the sources and are configured and built when needed.
#   Screenshot, logs and timings go to $QUILL_WINSTAGE_OUT, by default
#   WINDOWS_BUILD_DIR/winstage-out. QUILL_WINSTAGE_KEEP=1 keeps the run's
#   temporary directory (prefix, logs) for a look afterwards.
# Ends with "windows stage: N passed, M failed" and a non-zero status on any failure.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
native=$(realpath -m "${1:-$root/build-ws-native}")
windows=$(realpath -m "${2:-$root/build-ws-win}")
out=$(realpath -m "${QUILL_WINSTAGE_OUT:-$windows/winstage-out}")
reference="$root/testdata/cp932"
stage_py="$here/stage.py"

passed=0
failed=0
failures=()

pass() {
    passed=$((passed + 1))
    echo "ok   $1"
}

# fail NAME [DETAIL FILE]
fail() {
    failed=$((failed + 1))
    failures+=("$1")
    echo "FAIL $1"
    if [ $# -gt 1 ] && [ -s "$2" ]; then sed 's/^/     | /' "$2" | head -n 60; fi
}

section() {
    echo "=== windows stage: $1 (at ${SECONDS}s)"
}

finish() {
    echo
    [ ${#failures[@]} -gt 0 ] && printf 'failed: %s\n' "${failures[@]}"
    echo "windows stage: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

cannot_run() {
    {
        echo
        echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
        echo "!!! THE WINDOWS STAGE CANNOT RUN HERE: $1"
        echo "!!! The .exe files were NOT tested. It needs root and apt-get (Debian)."
        echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
    } >&2
    fail "the stage could run ($1)"
    finish
}

# --- What the stage needs --------------------------------------------------------

packages="cmake g++ make python3 mingw-w64 wine64 wine xvfb locales fonts-ipafont-gothic imagemagick"
missing=()
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
        cannot_run "missing packages: ${missing[*]}"
    fi
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
        cannot_run "apt-get could not install ${missing[*]}"
fi

# A Japanese locale makes wine's ANSI code page 932.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
    [ "$(id -u)" = 0 ] || cannot_run "the locale ja_JP.UTF-8 is missing"
    echo "generating the locale ja_JP.UTF-8"
    if [ -f /etc/locale.gen ]; then
        sed -i 's/^# *ja_JP.UTF-8/ja_JP.UTF-8/' /etc/locale.gen
        grep -q '^ja_JP.UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
        locale-gen >/dev/null
    fi
    locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8' || localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 ||
        cannot_run "the locale ja_JP.UTF-8 could not be generated"
fi

# --- Builds ---------------------------------------------------------------------

mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log "$out"/*.txt
section "building"
# Only the stage's own native build goes without the unit tests: a directory
# given by the caller keeps the cache it would have had without this stage.
native_options=()
[ $# -ge 1 ] || native_options=(-DQUILL_NATIVE_TESTS=OFF)
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" ${native_options[@]+"${native_options[@]}"} >"$out/native-configure.log" 2>&1 ||
        { fail "native build configures" "$out/native-configure.log"; finish; }
fi
cmake --build "$native" --target quillcast quillkit -j2 >"$out/native-build.log" 2>&1 ||
    { fail "native quillcast and quillkit build" "$out/native-build.log"; finish; }
if [ ! -f "$windows/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        >"$out/windows-configure.log" 2>&1 || { fail "windows build configures" "$out/windows-configure.log"; finish; }
fi
cmake --build "$windows" -j2 >"$out/windows-build.log" 2>&1 ||
    { fail "windows build (mingw-w64)" "$out/windows-build.log"; finish; }

native_cast="$native/converter/quillcast"
cast_exe="$windows/converter/quillcast.exe"
pad_exe="$windows/editor/quillpad.exe"
native_kit="$native/quillkit/quillkit"
kit_exe="$windows/quillkit/quillkit.exe"
helpers="$windows/winstage"
for f in "$native_cast" "$cast_exe" "$pad_exe" "$native_kit" "$kit_exe" "$helpers/watcher.exe" "$helpers/box_probe.exe" "$helpers/cp932_dump.exe"; do
    [ -f "$f" ] || { fail "built: $(basename "$f")"; finish; }
done

# --- The wine session: a prefix, a display, a watcher ----------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quill-winstage.XXXXXX")
xvfb_pid=
cleanup() {
    if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
    [ -n "${QUILL_WINSTAGE_KEEP:-}" ] && echo "kept: $work" || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
unset WINEDLLOVERRIDES WINESERVER

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$out/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { fail "the virtual display starts" "$out/xvfb.log"; finish; }
export DISPLAY=":$(head -n 1 "$work/display")"

section "making the wine prefix"
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$out/wineboot.log" 2>&1
wineserver -w
wineserver -p  # one server for the whole run
regs=(
    # No window manager on the virtual display: wine is not to wait for one.
    'HKCU\Software\Wine\X11 Driver|Managed|N'
    # The editor's dialog font, and the system's, drawn with the IPA fonts.
    'HKCU\Software\Wine\Fonts\Replacements|ＭＳ Ｐゴシック|IPAPGothic'
    'HKCU\Software\Wine\Fonts\Replacements|ＭＳ ゴシック|IPAGothic'
    'HKCU\Software\Wine\Fonts\Replacements|MS UI Gothic|IPAPGothic'
    # The relay trace records each message box call with its style and owner.
    'HKCU\Software\Wine\Debug|RelayInclude|user32.MessageBoxA;user32.MessageBoxW'
)
for r in "${regs[@]}"; do
    IFS='|' read -r key value data <<<"$r"
    wine reg add "$key" /v "$value" /t REG_SZ /d "$data" /f >>"$out/wineboot.log" 2>&1 ||
        { fail "registry setting $value" "$out/wineboot.log"; finish; }
done
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -d '\r' | awk '/ACP/ {print $3}')
if [ "$acp" = 932 ]; then pass "wine prefix with the ANSI code page 932"; else fail "wine prefix with the ANSI code page 932 (got '$acp')"; finish; fi

drive_c="$WINEPREFIX/drive_c"
mkdir -p "$drive_c/quill"
cp "$helpers/watcher.exe" "$drive_c/quill/"
watcher='C:\quill\watcher.exe'

# The Windows name of a path of this machine (wine's Z: drive is /).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Starts the watcher on a scenario; watch_pid and watch_log tell where it is.
watch() {
    watch_log=$2
    wine "$watcher" "$(winpath "$1")" "$(winpath "$2")" >>"$out/watcher.log" 2>&1 &
    watch_pid=$!
}

# Waits for the watcher, taking the screenshots it asks for meanwhile (the
# request file holds the window's rectangle). Gives up after 300 s.
serve_watcher() {
    local started=$SECONDS request name x y w h
    while kill -0 "$watch_pid" 2>/dev/null; do
        for request in "$out"/*.request; do
            [ -f "$request" ] || continue
            name=$(basename "$request" .request)
            read -r x y w h <"$request"
            import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$name.png" 2>>"$out/import.log"
            rm -f "$request"
        done
        if [ $((SECONDS - started)) -gt 300 ]; then kill "$watch_pid" 2>/dev/null; break; fi
        sleep 0.1
    done
    wait "$watch_pid"
}

# compare NAME EXPECTED ACTUAL: passes when the two files are equal.
compare() {
    if cmp -s "$2" "$3"; then pass "$1"; else diff -u "$2" "$3" >"$work/diff" 2>&1; fail "$1" "$work/diff"; fi
}

# --- The watcher itself, on boxes and dialogs of known content -------------------

section "the watcher"
probe_dir="$drive_c/quill/probe"
mkdir -p "$probe_dir/テスト フォルダ"
cp "$helpers/box_probe.exe" "$probe_dir/"
printf 'x' >"$probe_dir/テスト フォルダ/a b.txt"
cat >"$work/probe.scn" <<'EOF'
box
box
box
box
file C:\quill\probe\テスト フォルダ\a b.txt
box
EOF
cat >"$work/probe.expect" <<'EOF'
box	0x40010	none	エラー	データが存在しません
box	0x40000	none	通知	一行目\n二行目
box	0x30	none	警告	x
box	0x24	none	質問	y
filedialog	開く	
box	0x40000	none	box_probe	chosen: C:\\quill\\probe\\テスト フォルダ\\a b.txt
EOF
watch "$work/probe.scn" "$work/probe.log"
(cd "$probe_dir" && WINEDEBUG=-all,+relay timeout 120 wine box_probe.exe \
    box 40010 エラー データが存在しません box 40000 通知 '一行目\n二行目' box 30 警告 x box 24 質問 y \
    open 開く 2>"$work/probe.relay")
probe_code=$?
serve_watcher
python3 "$stage_py" joined-log "$work/probe.log" "$work/probe.relay" >"$work/probe.actual"
compare "watcher: message boxes (style, owner, caption, text) and a file dialog in order" "$work/probe.expect" "$work/probe.actual"
# The probe's result is the button of its last box: OK.
if [ "$probe_code" = 1 ]; then pass "watcher: answers every box, the program ends"; else fail "watcher: answers every box, the program ends (exit $probe_code)"; fi

# --- Code page 932: the system's conversion, the tables, our own conversion ------

section "code page 932"
g++ -std=c++17 -O1 -I"$root" "$here/cp932_dump.cpp" "$root/platform/posix/cp932.cpp" "$root/common/unicode.cpp" -o "$work/cp932_dump_native" \
    >"$out/cp932-native-build.log" 2>&1 || fail "native code page dumper builds" "$out/cp932-native-build.log"
mkdir -p "$work/cp932/wine" "$work/cp932/native"
cp "$helpers/cp932_dump.exe" "$drive_c/quill/"
timeout 300 wine 'C:\quill\cp932_dump.exe' "$(winpath "$work/cp932/wine/to-ansi.txt")" \
    "$(winpath "$work/cp932/wine/to-utf16.txt")" >"$out/cp932-wine.log" 2>&1 ||
    fail "WideCharToMultiByte/MultiByteToWideChar dump under wine" "$out/cp932-wine.log"
# Kept with the stage's output: copied into testdata/cp932, they are the new reference.
mkdir -p "$out/cp932" && cp "$work/cp932/wine/"*.txt "$out/cp932/" 2>/dev/null
"$work/cp932_dump_native" "$work/cp932/native/to-ansi.txt" "$work/cp932/native/to-utf16.txt" ||
    fail "native code page dump"
for table in to-ansi.txt to-utf16.txt; do
    # The committed tables are the reference that the native tests use: the
    # dump made here must equal them.
    if [ -f "$reference/$table" ]; then
        compare "code page 932 $table: wine's API equals the committed reference table" "$reference/$table" "$work/cp932/wine/$table"
    else
        fail "code page 932 $table: the committed reference table testdata/cp932/$table is missing"
    fi
    compare "code page 932 $table: our POSIX conversion equals wine's API" "$work/cp932/wine/$table" "$work/cp932/native/$table"
done

# --- quillcast: the native build's results, byte for byte ---------------------------

section "quillcast.exe against the native quillcast"
cases_native="$work/cast-native"
cases_wine="$drive_c/quill/cast"
python3 "$stage_py" converter-cases "$cases_native" >"$work/cases.tsv"
python3 "$stage_py" converter-cases "$cases_wine" >/dev/null
printf 'serve %s\n' "$(winpath "$work/cast.stop")" >"$work/cast.scn"
watch "$work/cast.scn" "$work/cast.log"
cast_watch_pid=$watch_pid
reg_key='HKLM\Software\GameLauncher\Bookmarks'

while IFS='|' read -r -a fields; do
    name=${fields[0]} game=${fields[1]} code=${fields[2]}
    args=("${fields[@]:3}")
    # "wN": the Windows program alone, against the boxes the case gives.
    windows_only=
    if [ "${code#w}" != "$code" ]; then windows_only=1; code=${code#w}; fi
    ncase="$cases_native/$name"
    wcase_unix="$cases_wine/$name"
    wcase="C:\\quill\\cast\\$name"
    cp "$native_cast" "$ncase/quillcast"
    cp "$cast_exe" "$wcase_unix/quillcast.exe"

    # The game directory: the environment natively, the registry under wine.
    wine reg delete "$reg_key" /f >/dev/null 2>&1
    unset QUILLCAST_GAME_DIR
    case "$game" in
        "") ;;
        expand:*)
            wine reg add "$reg_key" /v GameDirectory /t REG_EXPAND_SZ /d "$wcase\\${game#expand:}" /f >/dev/null 2>&1 ;;
        *)
            export QUILLCAST_GAME_DIR="$ncase/$game"
            wine reg add "$reg_key" /v GameDirectory /t REG_SZ /d "$wcase\\$game" /f >/dev/null 2>&1 ;;
    esac

    # Absolute paths, as a drop hands them over; "~" is an empty argument.
    nargs=() wargs=()
    for a in ${args[@]+"${args[@]}"}; do
        if [ "$a" = "~" ]; then nargs+=(""); wargs+=("")
        elif [ "${a#-}" != "$a" ]; then nargs+=("$a"); wargs+=("$a")
        else nargs+=("$ncase\\$a"); wargs+=("$wcase\\$a"); fi
    done

    if [ -n "$windows_only" ]; then
        ncode=$code
    else
        (cd "$work" && "$ncase/quillcast" ${nargs[@]+"${nargs[@]}"} </dev/null >"$work/$name.native.out" 2>"$work/$name.native.err")
        ncode=$?
    fi
    lines_before=$(wc -l <"$work/cast.log")
    (cd "$work" && WINEDEBUG=-all,+relay timeout 120 wine "$wcase\\quillcast.exe" ${wargs[@]+"${wargs[@]}"} \
        2>"$work/$name.relay" >/dev/null)
    wcode=$?
    tail -n +"$((lines_before + 1))" "$work/cast.log" >"$work/$name.watch"
    unset QUILLCAST_GAME_DIR

    if [ "$ncode" = "$code" ] && [ "$wcode" = "$code" ]; then pass "quillcast $name: exit code $code"
    else fail "quillcast $name: exit code $code (native $ncode, wine $wcode)"; fi

    nsub=("$ncase" "<CASE>" "${ncase//\//\\}" "<CASE>")
    wsub=("$wcase" "<CASE>")
    python3 "$stage_py" wine-boxes "$work/$name.watch" "$work/$name.relay" "${wsub[@]}" >"$work/$name.wine.boxes"
    if [ -n "$windows_only" ]; then
        compare "quillcast $name: the message boxes (style, owner, caption, text)" \
            "$cases_native/$name.boxes" "$work/$name.wine.boxes"
        rm -f "$wcase_unix/quillcast.exe"
        continue
    fi
    python3 "$stage_py" native-boxes "$work/$name.native.err" "${nsub[@]}" >"$work/$name.native.boxes"
    compare "quillcast $name: the same message boxes (style, owner, caption, text)" \
        "$work/$name.native.boxes" "$work/$name.wine.boxes"

    # Every file of the case, the log with the case's directory as a word.
    rm -f "$ncase/quillcast" "$wcase_unix/quillcast.exe"
    (cd "$ncase" && find . -type f | LC_ALL=C sort) >"$work/$name.native.files"
    (cd "$wcase_unix" && find . -type f | LC_ALL=C sort) >"$work/$name.wine.files"
    if ! cmp -s "$work/$name.native.files" "$work/$name.wine.files"; then
        diff -u "$work/$name.native.files" "$work/$name.wine.files" >"$work/diff"
        fail "quillcast $name: the same files" "$work/diff"
    else
        differing=()
        while read -r f; do
            if [ "$f" = "./Log.txt" ]; then
                python3 "$stage_py" log-text "$ncase/Log.txt" "${ncase//\//\\}" "<CASE>" >"$work/$name.native.log"
                python3 "$stage_py" log-text "$wcase_unix/Log.txt" "$wcase" "<CASE>" >"$work/$name.wine.log"
                cmp -s "$work/$name.native.log" "$work/$name.wine.log" || differing+=("$f")
            else
                cmp -s "$ncase/$f" "$wcase_unix/$f" || differing+=("$f")
            fi
        done <"$work/$name.native.files"
        if [ ${#differing[@]} -eq 0 ]; then pass "quillcast $name: every file byte for byte ($(wc -l <"$work/$name.native.files") files)"
        else fail "quillcast $name: files differ: ${differing[*]}"; fi
    fi
    if [ "$name" = export-over-existing-text ]; then
        printf 'filedialog\t同名のファイルが存在するので保存先を決定してください。\tui.txt\n' >"$work/expect.dialog"
        grep '^filedialog' "$work/$name.watch" >"$work/actual.dialog"
        compare "quillcast $name: the save dialog asks, without an owner, and is cancelled" "$work/expect.dialog" "$work/actual.dialog"
    fi
done <"$work/cases.tsv"
# --- quillcast: replacing files, and the registry's two views -----------------------

section "quillcast.exe replacing files"
rcase_unix="$drive_c/quill/replace"
rcase='C:\quill\replace'
mkdir -p "$rcase_unix/ro" "$rcase_unix/attrs"
cp "$cast_exe" "$rcase_unix/quillcast.exe"
rows=$'index\tname\tvalue\r\n1\ta\tx\r\n'

# run_replace NAME ARGUMENT...: quillcast.exe on the arguments; rcode is its exit
# code, $work/replace-NAME.boxes its message boxes.
run_replace() {
    local name=$1 before
    shift
    before=$(wc -l <"$work/cast.log")
    (cd "$work" && WINEDEBUG=-all,+relay timeout 120 wine "$rcase\\quillcast.exe" "$@" \
        2>"$work/replace-$name.relay" >/dev/null)
    rcode=$?
    tail -n +"$((before + 1))" "$work/cast.log" >"$work/replace-$name.watch"
    python3 "$stage_py" wine-boxes "$work/replace-$name.watch" "$work/replace-$name.relay" "$rcase" "<CASE>" \
        >"$work/replace-$name.boxes"
}
left_temporaries() { find "$rcase_unix" -name '~quill-*.tmp' | wc -l; }

# A read-only target is refused before anything is written, as opening it would be.
printf '%s' "$rows" >"$rcase_unix/ro/ui.txt"
printf 'the old table' >"$rcase_unix/ro/ui.stf"
wine cmd /c attrib +r "$rcase\\ro\\ui.stf" >/dev/null 2>&1
run_replace read-only "$rcase\\ro\\ui.txt"
printf '0x40010\tnone\tエラー\t%s\n' '<CASE>\\ro\\ui.stf' '出力先が作成できませんでした' \
    '<CASE>\\ro\\ui.txt\n上記のファイルの変換中にエラーが発生しました' >"$work/replace-read-only.expect"
compare "quillcast read-only target: the path, then 出力先が作成できませんでした" \
    "$work/replace-read-only.expect" "$work/replace-read-only.boxes"
if [ "$rcode" = 253 ] && [ "$(cat "$rcase_unix/ro/ui.stf")" = 'the old table' ] && [ "$(left_temporaries)" = 0 ]; then
    pass "quillcast read-only target: exit code 253, the file unchanged, no temporary file"
else
    fail "quillcast read-only target: exit code 253, the file unchanged, no temporary file (exit $rcode, $(left_temporaries) left)"
fi

# The replaced file keeps the attributes the user set on the old one.
printf '%s' "$rows" >"$rcase_unix/attrs/ui.txt"
printf 'the old table' >"$rcase_unix/attrs/ui.stf"
wine cmd /c attrib +s +h "$rcase\\attrs\\ui.stf" >/dev/null 2>&1
attrs_before=$(wine cmd /c attrib "$rcase\\attrs\\ui.stf" 2>/dev/null | tr -d '\r' | cut -c1-12)
run_replace attributes "$rcase\\attrs\\ui.txt"
attrs_after=$(wine cmd /c attrib "$rcase\\attrs\\ui.stf" 2>/dev/null | tr -d '\r' | cut -c1-12)
if [ "$rcode" = 0 ] && [[ "$attrs_before" == *[HS]* ]] && [ "$attrs_before" = "$attrs_after" ] &&
    [ "$(cat "$rcase_unix/attrs/ui.stf")" != 'the old table' ] && [ "$(left_temporaries)" = 0 ]; then
    pass "quillcast: a replaced file keeps its attributes ($attrs_after)"
else
    fail "quillcast: a replaced file keeps its attributes (exit $rcode, '$attrs_before' became '$attrs_after')"
fi

# A temporary file that a killed run left (written an hour ago, no writer
# holding it) goes with the next write to its folder; a name that is not
# exactly one of ours stays.
mkdir -p "$rcase_unix/stale"
printf '%s' "$rows" >"$rcase_unix/stale/ui.txt"
wine cmd /c "echo left>$rcase\\stale\\~quill-stale001.tmp" >/dev/null 2>&1
printf 'not ours' >"$rcase_unix/stale/~quill-stale01.tmp"
touch -d '1 hour ago' "$rcase_unix/stale/~quill-stale001.tmp" "$rcase_unix/stale/~quill-stale01.tmp"
run_replace stale "$rcase\\stale\\ui.txt"
if [ "$rcode" = 0 ] && [ ! -e "$rcase_unix/stale/~quill-stale001.tmp" ] &&
    [ "$(cat "$rcase_unix/stale/~quill-stale01.tmp")" = 'not ours' ] && [ -s "$rcase_unix/stale/ui.stf" ]; then
    pass "quillcast: a temporary file left by a killed run goes with the next write beside it"
else
    fail "quillcast: a temporary file left by a killed run goes with the next write beside it (exit $rcode; $(ls "$rcase_unix/stale" | tr '\n' ' '))"
fi
rm -f "$rcase_unix/stale/~quill-stale01.tmp"

# The launcher, a 32-bit program, records the game directory in the 32-bit
# view; the 64-bit view is read when that has none; the 32-bit one wins.
printf 'index\tname\tvalue\r\n>file %%GAME%%\\ui.stf\r\n1\ta\tx\r\n' >"$rcase_unix/game.txt"
for views in 32 64 "32 64"; do
    for view in 32 64; do wine reg delete "$reg_key" /f /reg:$view >/dev/null 2>&1; done
    rm -rf "$rcase_unix/g32" "$rcase_unix/g64"
    mkdir -p "$rcase_unix/g32" "$rcase_unix/g64"
    for view in $views; do
        wine reg add "$reg_key" /v GameDirectory /t REG_SZ /d "$rcase\\g$view" /reg:$view /f >/dev/null 2>&1
    done
    run_replace "registry-${views// /-}" "$rcase\\game.txt"
    want=${views%% *}
    if [ "$rcode" = 0 ] && [ -f "$rcase_unix/g$want/ui.stf" ] && [ "$(find "$rcase_unix/g32" "$rcase_unix/g64" -name ui.stf | wc -l)" = 1 ]; then
        pass "quillcast: the game directory from the registry's views $views is the $want-bit one's"
    else
        fail "quillcast: the game directory from the registry's views $views is the $want-bit one's (exit $rcode)" \
            "$work/replace-registry-${views// /-}.boxes"
    fi
    rm -f "$rcase_unix/Log.txt"
done
for view in 32 64; do wine reg delete "$reg_key" /f /reg:$view >/dev/null 2>&1; done

touch "$work/cast.stop"
watch_pid=$cast_watch_pid
serve_watcher
cp "$work/cast.log" "$out/quillcast-watcher.txt"

# --- quillpad: driven through its dialog --------------------------------------------

section "quillpad.exe"
pad_dir_unix="$drive_c/quill/pad"
pad_data_unix="$pad_dir_unix/テスト フォルダ"
pad_data='C:\quill\pad\テスト フォルダ'
mkdir -p "$pad_dir_unix"
cp "$pad_exe" "$pad_dir_unix/"
python3 "$stage_py" editor-files "$pad_data_unix"

# run_editor NAME [TRACE [ARGUMENT...]]: runs scenarios/NAME.scn against
# quillpad.exe (started with the arguments) and compares the log with
# scenarios/NAME.expect; pad_code is the program's exit code. TRACE "-relay"
# leaves out the relay trace, which also records every window message and so
# would slow down a run that fills a big list.
run_editor() {
    local name=$1 trace=${2:-+relay}
    local arguments=("${@:3}")
    python3 "$stage_py" fill "$here/scenarios/$name.scn" DIR "$pad_data" SHOTS "$(winpath "$out")" >"$work/$name.scn"
    (cd "$pad_dir_unix" && WINEDEBUG=-all,$trace timeout 400 wine 'C:\quill\pad\quillpad.exe' \
        ${arguments[@]+"${arguments[@]}"} 2>"$work/$name.relay") &
    local pad_pid=$!
    watch "$work/$name.scn" "$work/$name.log"
    serve_watcher
    wait "$pad_pid"
    pad_code=$?
    python3 "$stage_py" joined-log "$work/$name.log" "$work/$name.relay" "$pad_data" "@DIR@" >"$work/$name.actual"
    cp "$work/$name.actual" "$out/quillpad-$name.txt"
    compare "quillpad $name: what the dialog shows, step by step" "$here/scenarios/$name.expect" "$work/$name.actual"
    if [ "$pad_code" = 2 ]; then pass "quillpad $name: exit code 2"; else fail "quillpad $name: exit code 2 (got $pad_code)"; fi
}

run_editor edit-and-save
for f in ui.txt copy.txt utf8.txt saved.stf ui.stf; do
    python3 "$stage_py" expect-file "$f" >"$work/expected-$f"
    compare "quillpad edit-and-save: $f as written" "$work/expected-$f" "$pad_data_unix/$f"
done
if [ -e "$pad_data_unix/second.txt" ]; then fail "quillpad edit-and-save: nothing is saved after a failed load"
else pass "quillpad edit-and-save: nothing is saved after a failed load"; fi
shot="$out/quillpad-japanese-table.png"
colours=$(convert "$shot" -format '%k' info: 2>/dev/null || echo 0)
if [ "${colours:-0}" -gt 8 ]; then pass "quillpad: screenshot kept as $shot"
else fail "quillpad: screenshot kept as $shot ($colours colours)" "$out/import.log"; fi

run_editor close-box

# Texts that code page 932 cannot show survive a save unless edited.
python3 "$stage_py" kept-files "$pad_data_unix/kept"
run_editor kept-texts +relay "$pad_data\\kept\\lossy.stf"
for f in kept/lossy.stf kept/saved.stf kept/edited.stf; do
    python3 "$stage_py" expect-file "$f" >"$work/expected-file"
    compare "quillpad kept-texts: $f as written" "$work/expected-file" "$pad_data_unix/$f"
done

# Find, unsaved changes, open from Explorer and the keys, each on its own
# copy of the files.
for d in find unsaved explorer keys; do python3 "$stage_py" editor-files "$pad_data_unix/$d"; done
run_editor find
shot="$out/quillpad-find.png"
colours=$(convert "$shot" -format '%k' info: 2>/dev/null || echo 0)
if [ "${colours:-0}" -gt 8 ]; then pass "quillpad find: screenshot of the find dialog kept as $shot"
else fail "quillpad find: screenshot of the find dialog kept as $shot ($colours colours)" "$out/import.log"; fi
run_editor unsaved-changes
# The path has a blank: wine hands it over in quotes, as Explorer does.
run_editor open-from-explorer +relay "$pad_data\\explorer\\ui.stf"
run_editor keys
for f in unsaved/ui.stf unsaved/second.stf keys/ui.txt keys/saved.stf keys/ui.stf; do
    python3 "$stage_py" expect-file "$f" >"$work/expected-file"
    compare "quillpad: $f as written" "$work/expected-file" "$pad_data_unix/$f"
done

python3 "$stage_py" big-table "$pad_data_unix/big.stf" 200000
run_editor big-table -relay
grep -h '^info' "$work/big-table.log" | cut -f2- | sed 's/^/     /' | tee -a "$out/timings.txt"

# --- quillkit: the native build's output, byte for byte ------------------------------

section "quillkit.exe against the native quillkit"
kit_native="$work/kit-native"
kit_wine="$work/kit-wine"
python3 "$stage_py" kit-tables "$kit_native" &&
    (cd "$kit_native" && "$native_kit" xliff new.stf ja.stf --old old.stf >edited.xlf) &&
    cp -r "$kit_native" "$kit_wine"
# A workbook records when it was made; both runs are given one time.
export SOURCE_DATE_EPOCH=1700000000
# One command per line, arguments separated by "|"; each runs in both
# directories, one after the other, so later commands see earlier files.
kit_cases=(
    "--version" "--help" "dump|--help"
    "dump|new.stf" "dump|new.stf|--format|csv" "dump|new.stf|--format|json"
    "dump|表😀é.stf"
    "diff|old.stf|new.stf" "diff|new.stf|new.stf"
    "merge|new.stf|ja.stf|--old|old.stf|-o|merged 表.stf|--report|todo.tsv"
    "merge|--help" "merge|new.stf|ja.stf|--old|old.stf|--tm|メモリー.tmx|--tm|memory.tmx|-o|tm.stf|--report|todo-tm.tsv"
    "merge|new.stf|ja.stf|--tm|bad.tmx|-o|never.stf" "po|new.stf|--tm|memory.tmx"
    "check|new.stf|merged 表.stf"
    "check|--help" "check|new.stf|ja.stf" "check|new.stf|ja.stf|--kinds|numbers,end-punctuation,inconsistent"
    "check|new.stf|ja.stf|--skip|code-page|--config|limits.ini" "check|new.stf|ja.stf|--config|bad.ini"
    "stats|--help" "stats|new.stf|ja.stf" "stats|new.stf|ja.stf|--format|json|--config|limits.ini"
    "po|new.stf|ja.stf|--config|limits.ini"
    "po|new.stf|ja.stf"
    "po|new.stf|merged 表.stf" "po|new.stf|ja.stf|--old|old.stf" "merge|new.stf|ja.stf|-o|plain.stf"
    "unpo|edited.po|-o|from-po.stf|--fill"
    "unpo|edited.po|-o|fuzzy.stf|--use-fuzzy|--source|new.stf" "unpo|--help"
    "import|edited.csv|-o|from-csv.stf"
    "import|edited.json|-o|from-json.stf"
    "dump|from-csv.stf|--format|json"
    "xliff|new.stf|ja.stf|--old|old.stf" "tmx|new.stf|ja.stf|--target-lang|ja-JP"
    "unxliff|edited.xlf|-o|from-xliff.stf|--fill"
    "sheet|new.stf|ja.stf|-o|表 ja.xlsx" "unsheet|表 ja.xlsx|-o|from-sheet.stf|--source|new.stf"
    "dump|from-sheet.stf" "unsheet|edited.po|-o|never.stf" "xliff|--help" "dump|ja.stf|--with-source|new.stf"
    "dump|missing.stf" "dump|broken.stf" "import|bad.tsv|-o|never.stf" "nonsense" "merge|new.stf"
    "merge|new.stf|ja.stf|-o|same.stf|--report|./same.stf" "import|edited.csv|-o|./edited.csv"
    "unxliff|edited.xlf|-o|./edited.xlf" "sheet|new.stf|-o|./new.stf"
)
for line in "${kit_cases[@]}"; do
    IFS='|' read -r -a args <<<"$line"
    (cd "$kit_native" && "$native_kit" "${args[@]}" >"$work/kit.native.out" 2>"$work/kit.native.err")
    ncode=$?
    (cd "$kit_wine" && timeout 120 wine "$kit_exe" "${args[@]}" >"$work/kit.wine.out" 2>"$work/kit.wine.err")
    wcode=$?
    if [ "$ncode" = "$wcode" ] && cmp -s "$work/kit.native.out" "$work/kit.wine.out" &&
        cmp -s "$work/kit.native.err" "$work/kit.wine.err"; then
        pass "quillkit ${args[*]}: exit $ncode, the same output"
    else
        { echo "exit: native $ncode, wine $wcode"; diff <(cat "$work/kit.native.out" "$work/kit.native.err") \
              <(cat "$work/kit.wine.out" "$work/kit.wine.err") | head -n 20; } >"$work/kit.diff"
        fail "quillkit ${args[*]}: the same exit status and output" "$work/kit.diff"
    fi
done
if diff -r "$kit_native" "$kit_wine" >"$work/kit.files" 2>&1; then
    pass "quillkit: every file written is the same byte for byte ($(ls "$kit_native" | wc -l) files)"
else
    fail "quillkit: the files written differ" "$work/kit.files"
fi
unset SOURCE_DATE_EPOCH

# --- quillkit serve: the Windows build answers the Linux side -----------------------

section "quillkit serve"
serve_dir="$drive_c/quill/serve"
mkdir -p "$serve_dir"
cp "$kit_exe" "$serve_dir/"
python3 "$root/quillkit/serve/tests/wine_serve_check.py" make "$serve_dir/訳.stf"
(cd "$serve_dir" && timeout 900 wine 'C:\quill\serve\quillkit.exe' serve 'C:\quill\serve\訳.stf' --no-open \
    >"$work/serve.out" 2>"$work/serve.err") &
serve_pid=$!
if python3 "$root/quillkit/serve/tests/wine_serve_check.py" "$work/serve.out" "$serve_dir/訳.stf" >"$work/serve.check" 2>&1; then
    pass "quillkit serve: quillkit.exe serves a table to Linux, refuses, saves, quits ($(cat "$work/serve.check"))"
else
    cat "$work/serve.out" "$work/serve.err" >>"$work/serve.check"
    fail "quillkit serve: quillkit.exe serves a table to Linux" "$work/serve.check"
    kill "$serve_pid" 2>/dev/null
fi
wait "$serve_pid"
serve_code=$?
if [ "$serve_code" = 0 ]; then pass "quillkit serve: Quit ends quillkit.exe with 0"
else fail "quillkit serve: Quit ends quillkit.exe with 0 (got $serve_code)" "$work/serve.err"; fi

# --- The release archive ----------------------------------------------------------------

section "release archive"
if cmake --build "$windows" --target release >"$out/release.log" 2>&1; then
    zip=$(sed -n 's/^QUILL_RELEASE_ZIP:[A-Z]*=//p' "$windows/CMakeCache.txt")
    if python3 - "$zip" "$cast_exe" "$pad_exe" "$kit_exe" >"$work/release.check" 2>&1 <<'EOF'
import sys, zipfile
archive, cast, pad, kit = sys.argv[1:]
z = zipfile.ZipFile(archive)
names = sorted(n for n in z.namelist() if not n.endswith("/"))
want = ["quill/README-en.txt", "quill/README-ja-utf8.txt", "quill/README-ja.txt", "quill/quillcast.exe",
        "quill/quillkit-serve.cmd", "quill/quillkit.exe", "quill/quillpad.exe"]
assert names == want, names
assert z.read("quill/quillcast.exe") == open(cast, "rb").read(), "quillcast.exe differs from the build"
assert z.read("quill/quillpad.exe") == open(pad, "rb").read(), "quillpad.exe differs from the build"
assert z.read("quill/quillkit.exe") == open(kit, "rb").read(), "quillkit.exe differs from the build"
assert b"quillkit" in z.read("quill/README-en.txt") and "quillkit" in z.read("quill/README-ja-utf8.txt").decode()
for name in ("quill/README-ja.txt", "quill/README-en.txt"):
    data = z.read(name)
    assert data.count(b"\n") == data.count(b"\r\n") > 5, name + ": not CR LF line ends"
japanese = z.read("quill/README-ja.txt").decode("cp932")
assert japanese == z.read("quill/README-ja-utf8.txt").decode("utf-8"), "the Shift-JIS text is not the Japanese text"
EOF
    then pass "release: $zip holds the three programs and the usage texts (Japanese in Shift-JIS, CR LF)"
    else fail "release: the archive" "$work/release.check"; fi
else
    fail "release: the release target builds" "$out/release.log"
fi

finish
