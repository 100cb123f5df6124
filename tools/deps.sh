#!/usr/bin/env bash
# Installs the Debian packages a stage needs, when any is missing.
# Usage: tools/deps.sh GROUP...   (build|native|judges|browser|windows|fuzz|bench)
#   build:   the converter and the editor (tools/example.sh)
#   native:  the whole native build with its unit tests (quillkit's libraries too)
#   judges:  the translators' tools that judge quillkit's files in the tests
#   browser: headless Chromium and its driver, for the workbench's page
# "windows" also makes sure that apt can fetch Debian source packages (the
# single-header cpp-httplib for mingw-w64 comes from one).
set -euo pipefail

packages_for() {
    case "$1" in
        build)   echo "cmake g++ make" ;;
        native)  echo "$(packages_for build) libgtest-dev python3 pkg-config libcpp-httplib-dev nlohmann-json3-dev libxlsxwriter-dev libminizip-dev libexpat1-dev zlib1g-dev" ;;
        judges)  echo "python3 gettext translate-toolkit python3-polib python3-openpyxl libxml2-utils omegat default-jre-headless libreoffice-calc" ;;
        windows) echo "mingw-w64 wine64 wine xvfb xauth locales fonts-ipafont-gothic imagemagick zip dpkg-dev" ;;
        fuzz)    echo "clang libclang-rt-14-dev valgrind" ;;
        bench)   echo "hyperfine gettext time eatmydata" ;;
        browser) echo "chromium chromium-driver python3-selenium fonts-ipafont-gothic" ;;
        *) echo "unknown stage: $1" >&2; return 2 ;;
    esac
}

# Adds deb-src entries beside the deb entries of apt's sources (the same
# archives and suites), once, and reads their indices.
source_lists() {
    apt-get source --print-uris cpp-httplib >/dev/null 2>&1 && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "!!! apt has no deb-src entries (run as root on Debian to add them)" >&2
        return 1
    fi
    local list=/etc/apt/sources.list.d/quill-deb-src.sources f
    : >"$list"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ "$f" = "$list" ] && continue
        grep -q '^Types:.*\bdeb\b' "$f" || continue
        { sed -E 's/^Types:.*/Types: deb-src/' "$f"; echo; } >>"$list"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/quill-deb-src.list
    fi
    apt-get update -qq
}

missing=()
wants_sources=0
for stage in "$@"; do
    [ "$stage" = windows ] && wants_sources=1
    # (A name that is no group must fail here: in the loop's list it would not.)
    list=$(packages_for "$stage") || exit 2
    for p in $list; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
done
if [ ${#missing[@]} -eq 0 ]; then
    [ $wants_sources = 0 ] || source_lists
    exit 0
fi

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "!!! missing packages: ${missing[*]} (run as root on Debian to install them)" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# The judges' office suite and CAT tool are large with their recommends, and
# run headless without them.
lean=" omegat default-jre-headless libreoffice-calc "
plain=() bare=()
for p in "${missing[@]}"; do
    if [[ "$lean" == *" $p "* ]]; then bare+=("$p"); else plain+=("$p"); fi
done
[ ${#plain[@]} -eq 0 ] || apt-get install -y -qq "${plain[@]}" >/dev/null
[ ${#bare[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${bare[@]}" >/dev/null
[ $wants_sources = 0 ] || source_lists
