#!/usr/bin/env bash
# Installs the Debian packages a stage needs, when any is missing.
# Usage: tools/deps.sh native|windows|fuzz|bench
set -euo pipefail

packages_for() {
    case "$1" in
        native)  echo "cmake g++ make libgtest-dev python3" ;;
        windows) echo "mingw-w64 wine64 wine xvfb xauth locales fonts-ipafont-gothic imagemagick zip" ;;
        fuzz)    echo "clang libclang-rt-14-dev valgrind" ;;
        bench)   echo "hyperfine gettext time" ;;
        *) echo "unknown stage: $1" >&2; return 2 ;;
    esac
}

missing=()
for stage in "$@"; do
    for p in $(packages_for "$stage"); do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "!!! missing packages: ${missing[*]} (run as root on Debian to install them)" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
