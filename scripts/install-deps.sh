#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when they
# are missing. As root it runs apt-get; otherwise it names what to install.
# Usage: scripts/install-deps.sh [--renderer | --fuzz | --windows]
#   (none)      the library, the renderer and every test suite
#   --renderer  only what building the renderer needs (the demo)
#   --fuzz      what building the library's fuzz harnesses needs (clang, libFuzzer)
#   --windows   everything, plus mingw, Wine and the LLVM tools for the Windows DLLs
set -euo pipefail

# Building the library and the renderer; libsndfile reads and writes the
# sound files the library does not.
renderer=(cmake ninja-build g++ pkg-config libsndfile1-dev)
# The test suites, benchmarks and the peer tools that make the renderer
# tests' inputs.
tests=(python3 libgtest-dev libgmock-dev googletest libbenchmark-dev sox libsox-fmt-all ffmpeg)
# The Python module's tests: numpy and pytest, and an offline pip install
# into a venv (pip from python3-venv, setuptools and wheel from Debian).
tests+=(python3-numpy python3-pytest python3-venv python3-setuptools python3-wheel)
# Headless Chromium, which the report page's tests load the page in.
tests+=(chromium)
# The fuzz harnesses: clang 14 with libFuzzer and the sanitizers' runtimes,
# and llvm-symbolizer for their reports.
fuzz=(clang-14 llvm-14)
# mingw-w64 (i686 and x86_64), 32- and 64-bit Wine, and the LLVM tools that
# make and prove aswf.lib (llvm-dlltool, clang, lld-link).
windows=(g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64
         binutils-mingw-w64-x86-64 wine wine32:i386 wine64 llvm clang lld)

mode="${1:-}"
case "$mode" in
  --renderer) packages=("${renderer[@]}") ;;
  --fuzz) packages=("${renderer[@]}" "${fuzz[@]}") ;;
  --windows) packages=("${renderer[@]}" "${tests[@]}" "${windows[@]}") ;;
  "") packages=("${renderer[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [--renderer | --fuzz | --windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  [ "$mode" = --windows ] && echo "first: sudo dpkg --add-architecture i386" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

if [ "$mode" = --windows ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
