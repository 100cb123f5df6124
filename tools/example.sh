#!/usr/bin/env bash
# The converter's main job on the bundled example: examples/names.txt (rows in
# Shift-JIS with a "format" line and a "file" line naming
# %GAME%\string\ja\ui.stf) becomes that STF file in a scratch game directory,
# and the STF file then becomes rows again (ui.txt beside it).
# Builds the native converter when needed; installs cmake, g++ and make with
# apt-get when they are missing and the script runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

missing=()
for package in cmake g++ make; do
    command -v "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        echo "missing: ${missing[*]} (run as root on Debian to install them)" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build="$root/build/example"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILL_NATIVE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target quillcast -j"$(nproc 2>/dev/null || echo 2)" >/dev/null

# The converter lives in a directory of its own (its Log.txt goes there), the
# game directory is a scratch one, and the example is converted from a copy.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillcast-example.XXXXXX")
mkdir -p "$scratch/converter" "$scratch/game" "$scratch/work"
cp "$build/converter/quillcast" "$scratch/converter/"
cp "$root/examples/names.txt" "$scratch/work/"
export QUILLCAST_GAME_DIR="$scratch/game"

show() {  # a Shift-JIS text file, readable
    iconv -f CP932 -t UTF-8 "$1" | sed 's/\r$//; s/^/    /'
}

echo "== example (converted to UTF-8 for display):"
show "$scratch/work/names.txt"

echo "== quillcast names.txt   (game directory $QUILLCAST_GAME_DIR)"
(cd "$scratch/work" && "$scratch/converter/quillcast" names.txt 2>&1)
stf="$scratch/game/string/ja/ui.stf"
echo "== wrote $stf ($(wc -c <"$stf") bytes); its head:"
od -A x -t x1z -N 96 "$stf" | sed 's/^/    /'
echo "== Log.txt:"
show "$scratch/converter/Log.txt"

echo "== quillcast $stf"
"$scratch/converter/quillcast" "$stf" 2>&1
echo "== wrote ${stf%.stf}.txt (converted to UTF-8 for display):"
show "${stf%.stf}.txt"

echo "== everything is in $scratch"
