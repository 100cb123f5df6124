#!/usr/bin/env bash
# Puts cpp-httplib's single header, as Debian's source package carries it
# (with Debian's patches applied), into DIR/httplib.h. The Windows build needs
# it: Debian's binary package is the split form, built for Linux.
# Usage: tools/fetch_httplib.sh DIR
set -euo pipefail
dir=$1
[ -f "$dir/httplib.h" ] && exit 0
here=$(cd "$(dirname "$0")" && pwd)
"$here/deps.sh" windows >&2
mkdir -p "$dir"
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-httplib.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The same version as the Linux library, so both builds speak alike.
version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)
(cd "$work" && apt-get source -qq "cpp-httplib${version:+=$version}" >&2)
header=$(find "$work" -maxdepth 2 -name httplib.h -path '*/cpp-httplib-*/httplib.h' | head -n 1)
[ -n "$header" ] || { echo "fetch_httplib: no httplib.h in the source package" >&2; exit 1; }
cp "$header" "$dir/httplib.h.part"
mv "$dir/httplib.h.part" "$dir/httplib.h"
