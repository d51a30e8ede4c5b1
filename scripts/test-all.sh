#!/usr/bin/env bash
# Checks the formatting of every C and C++ file, then builds everything and
# runs every test suite: the release build (with the installed-tree and
# subproject consumers, and the Python module's tests with
# an offline pip install into a venv under build/), the sanitizer build
# (address + undefined), the 32-bit and the 64-bit Windows DLLs with their
# tests under Wine, which include the comparison of their output with the
# Linux build's, and last the release archives, made and unpacked. Installs
# missing packages first (mingw-w64, Wine and the LLVM tools too, and
# Chromium for the report page's tests).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

# Every C and C++ file follows .clang-format (seconds; before the builds).
scripts/check-format.sh

cmake --workflow --preset release
cmake --workflow --preset sanitize
# Each Windows tree has its Wine prefix (build/mingw32/wineprefix, a 64-bit
# one in build/mingw64/wineprefix); the tests start one persistent
# wineserver for the run and stop it at the end (ctest fixtures).
cmake --workflow --preset mingw32
cmake --workflow --preset mingw64
# The archives, from the three trees above, into build/dist.
scripts/package.sh build/dist
tests/packaging/check_archives.sh build/dist
echo "all test suites passed"
