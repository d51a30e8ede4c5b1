#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when they
# are missing. As root it runs apt-get; otherwise it names what to install.
# Usage: scripts/install-deps.sh [--windows]   (--windows adds mingw and Wine)
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config python3 libgtest-dev libgmock-dev googletest
          libbenchmark-dev libcli11-dev)
# The Python module's tests: numpy and pytest, and an offline pip install
# into a venv (pip from python3-venv, setuptools and wheel from Debian).
packages+=(python3-numpy python3-pytest python3-venv python3-setuptools python3-wheel)
windows=0
[ "${1:-}" = "--windows" ] && windows=1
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
