#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when they
# are missing. As root it runs apt-get; otherwise it names what to install.
# Usage: scripts/install-deps.sh [--windows] [--browser]
#   --windows adds mingw and Wine; --browser adds Chromium, which the tests of
#   the report page load it in.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config python3 libgtest-dev libgmock-dev googletest
          libbenchmark-dev libcli11-dev)
windows=0
for option in "$@"; do
  case "$option" in
    --windows) windows=1 ;;
    --browser) packages+=(chromium) ;;
    *) echo "usage: $0 [--windows] [--browser]" >&2; exit 2 ;;
  esac
done
if [ "$windows" = 1 ]; then
  packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  [ "$windows" = 1 ] && echo "first: sudo dpkg --add-architecture i386" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

if [ "$windows" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
