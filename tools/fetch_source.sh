#!/usr/bin/env bash
# Puts Debian's source package PKG, with Debian's patches applied, into DIR
# (its top folder becomes DIR). The Windows build compiles the libraries it
# links statically from these; nothing of them enters the repository.
# Usage: tools/fetch_source.sh PKG DIR [BINARY_PACKAGE]
#   The version of BINARY_PACKAGE as installed here comes first, so that both
#   builds use the same code; then the others apt knows, newest first (a
#   mirror may no longer carry one of them).
set -euo pipefail
package=$1
dir=$2
binary=${3:-}
[ -f "$dir/.fetched" ] && exit 0
here=$(cd "$(dirname "$0")" && pwd)
"$here/deps.sh" windows >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-source.XXXXXX")
trap 'rm -rf "$work"' EXIT

versions=()
if [ -n "$binary" ]; then
    installed=$(dpkg-query -W -f='${Version}' "$binary" 2>/dev/null | sed -E 's/\+b[0-9]+$//' || true)
    [ -n "$installed" ] && versions+=("$installed")
fi
while read -r v; do versions+=("$v"); done < <(apt-cache showsrc "$package" 2>/dev/null |
    sed -nE 's/^Version: //p' | sort -u -r -V)

for version in "${versions[@]}"; do
    rm -rf "$work"/*
    if (cd "$work" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
        top=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
        [ -n "$top" ] || continue
        rm -rf "$dir"
        mkdir -p "$(dirname "$dir")"
        mv "$top" "$dir"
        echo "$package $version" >"$dir/.fetched"
        exit 0
    fi
done
echo "fetch_source: Debian's source package $package could not be fetched" >&2
exit 1
