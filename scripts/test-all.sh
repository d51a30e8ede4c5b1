#!/usr/bin/env bash
# Builds everything and runs every test suite: the release build, the
# sanitizer build (address + undefined), and the 32-bit Windows DLL with its
# tests under Wine, which include the comparison of its output with the
# Linux build's. Installs missing packages first (mingw-w64 and Wine too, and
# Chromium for the report page's tests).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows --browser

cmake --workflow --preset release
cmake --workflow --preset sanitize
# The Wine prefix lives in build/mingw32/wineprefix; the tests start one
# persistent wineserver for the run and stop it at the end (ctest fixtures).
cmake --workflow --preset mingw32
echo "all test suites passed"
