#!/usr/bin/env bash
# Builds everything and runs every test suite: the release build, the
# sanitizer build (address + undefined). Installs missing packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --workflow --preset release
cmake --workflow --preset sanitize
echo "all test suites passed"
