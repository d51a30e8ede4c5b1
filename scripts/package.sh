#!/usr/bin/env bash
# Release archives, from the build trees of the release, aarch64, mingw32
# and mingw64 presets (built here when out of date; configure them first,
# e.g. with their workflows):
#   aswf-VERSION-Linux-x86_64.tar.gz  library, header, pkg-config and CMake
#                                     files, aswf-render, aswf-play (where
#                                     SDL2 was found) with their man pages,
#                                     README.md and docs/; unpack anywhere
#   aswf_VERSION_amd64.deb            the same under /usr
#   aswf-VERSION-Linux-aarch64.tar.gz the same two for 64-bit Arm
#   aswf_VERSION_arm64.deb
#   aswf-VERSION-windows.zip          both DLLs with their import libraries
#                                     and .def, and beside each DLL its
#                                     aswf-render.exe; the header, README,
#                                     docs/, LICENSE
# Usage: scripts/package.sh [--no-aarch64] [OUTDIR]   (default: dist)
#   --no-aarch64  without the aarch64 archives, where that tree cannot be built
set -euo pipefail
cd "$(dirname "$0")/.."
linux_trees=(build/release build/aarch64)
if [ "${1:-}" = --no-aarch64 ]; then
  linux_trees=(build/release)
  shift
fi
out=$(realpath -m "${1:-dist}")
mkdir -p "$out"

for tree in "${linux_trees[@]}" build/mingw32 build/mingw64; do
  [ -f "$tree/CMakeCache.txt" ] || { echo "$tree is not configured: run cmake --workflow --preset ${tree#build/}" >&2; exit 1; }
  cmake --build "$tree" >/dev/null
done

for tree in "${linux_trees[@]}"; do
  cpack --config "$tree/CPackConfig.cmake" -B "$out" >/dev/null
done
rm -rf "$out/_CPack_Packages"
cmake -DSOURCE_DIR="$PWD" -DOUT_DIR="$out" -DTREES="x86=$PWD/build/mingw32;x64=$PWD/build/mingw64" \
  -P cmake/AswfWindowsZip.cmake >/dev/null
ls -1 "$out"/aswf*
