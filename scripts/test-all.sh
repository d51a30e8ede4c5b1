#!/usr/bin/env bash
# Checks the formatting of every C and C++ file, then builds everything and
# runs every test suite: the release build (with the installed-tree and
# subproject consumers, and the Python module's tests with
# an offline pip install into a venv under build/), the sanitizer build
# (address + undefined), the 32-bit and the 64-bit Windows DLLs with their
# tests under Wine, which include the comparison of their output with the
# Linux build's, the release archives, made and unpacked, and last the
# browser build (WebAssembly and the JavaScript package) with its node tests
# and the page's test in headless Chromium. Installs missing packages first
# (mingw-w64, Wine and the LLVM tools too, Emscripten, node and npm, and
# Chromium for the report page's and the player page's tests).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows --web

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
# The browser build: the package in build/web, compared with a native build
# of the same sources in build/web/native; npm fetches puppeteer-core for
# the page's test at the version its lock file names.
cmake --workflow --preset web
echo "all test suites passed"
