#!/usr/bin/env bash
# Builds the renderer (installing missing packages first) and runs its demo:
# a generated mix and four renders of it, each with what was measured.
# Usage: scripts/demo.sh [DIR]   (default demo-out)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target aswf-render >/dev/null
build/release/tools/aswf-render --demo "${1:-demo-out}"
