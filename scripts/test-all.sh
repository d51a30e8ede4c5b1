#!/usr/bin/env bash
# Checks the formatting of every C and C++ file, then builds everything and
# runs every test suite: the release build (with the installed-tree and
# subproject consumers, the Python module's tests with an offline pip
# install into a venv under build/, and aswf-play live under tmux with
# SDL's disk driver), the sanitizer build
# (address + undefined), the 32-bit and the 64-bit Windows DLLs with their
# tests under Wine, which include the comparison of their output with the
# Linux build's (with libsndfile, its codecs and SDL2 built for them from
# Debian's source packages by scripts/build-windows-deps.sh, so that
# aswf-render.exe reads and writes what the Linux one does and
# aswf-play.exe plays), the aarch64 Linux build with its unit, scenario and
# renderer tests under qemu, compared with the x86-64 build's likewise, the
# release archives, made and unpacked, and last the browser build
# (WebAssembly and the JavaScript package) with its node tests and the page's
# test in headless Chromium. Installs missing packages first (mingw-w64, Wine
# and the LLVM tools too, Emscripten, node and npm, Chromium for the report
# page's and the player page's tests, the aarch64 cross compiler, qemu-user
# and the arm64 libraries).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows --web
# Only the aarch64 tree may be left out, and only where its packages
# cannot be installed (not root, no arm64 packages on the mirror): then it
# says so, and the archives are made and checked without it.
no_aarch64=()
if ! scripts/install-deps.sh --aarch64; then
  no_aarch64=(--no-aarch64)
fi

# Every C and C++ file follows .clang-format (seconds; before the builds).
scripts/check-format.sh

cmake --workflow --preset release
cmake --workflow --preset sanitize
# libsndfile with its codecs and SDL2 for both Windows trees, from Debian's
# source packages, built once into ~/.cache/aswf-windows-deps (about 6
# minutes the first time, seconds after). Only where the source packages or
# the tools cannot be had (status 3) do the Windows programs go without
# them, which their tests then report as skipped.
windows_deps=0
scripts/build-windows-deps.sh || windows_deps=$?
if [ $windows_deps -eq 3 ]; then
  echo "SKIPPED: aswf-render.exe's sound-file bridge and aswf-play.exe:" \
       "scripts/build-windows-deps.sh could not build them (see above)" >&2
elif [ $windows_deps -ne 0 ]; then
  exit $windows_deps
fi
# Each Windows tree has its Wine prefix (build/mingw32/wineprefix, a 64-bit
# one in build/mingw64/wineprefix); the tests start one persistent
# wineserver for the run and stop it at the end (ctest fixtures).
cmake --workflow --preset mingw32
cmake --workflow --preset mingw64
if [ ${#no_aarch64[@]} -eq 0 ]; then
  cmake --workflow --preset aarch64
else
  echo "SKIPPED: the aarch64 build and its tests under qemu, and its archives:" \
       "qemu-user and the arm64 packages could not be installed (see above)" >&2
fi
# The archives, from the trees above, into build/dist.
scripts/package.sh "${no_aarch64[@]}" build/dist
tests/packaging/check_archives.sh "${no_aarch64[@]}" build/dist
# The browser build: the package in build/web, compared with a native build
# of the same sources in build/web/native; npm fetches puppeteer-core for
# the page's test at the version its lock file names.
cmake --workflow --preset web
if [ ${#no_aarch64[@]} -eq 0 ]; then
  echo "all test suites passed"
else
  echo "all test suites passed but the aarch64 ones, which were skipped (see above)"
fi
