#!/usr/bin/env bash
# The converter's main job on the bundled example: examples/names.txt (rows in
# Shift-JIS with a "format" line and a "file" line naming
# %GAME%\string\ja\ui.stf) becomes that STF file in a scratch game directory,
# and the STF file then becomes rows again (ui.txt beside it).
# Builds the native converter alone (no quillkit, no tests) when needed;
# installs what that build needs (compiler, cmake, make) with apt-get when it
# is missing and the script runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tools/deps.sh build

build="$root/build/example"
# (Configured each time: a build directory from before keeps its options otherwise.)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILL_NATIVE_TESTS=OFF -DQUILL_QUILLKIT=OFF >/dev/null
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
