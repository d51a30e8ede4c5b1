#!/usr/bin/env bash
# Builds the renderer alone (installing the few packages it needs first) and
# runs its demo: a generated mix and renders of it, each with what was
# measured. Tests and benchmarks are not configured, so their packages are
# not needed.
# Usage: scripts/demo.sh [DIR]   (default demo-out, in the current folder)
set -euo pipefail
out="${1:-demo-out}"
case "$out" in
  /*) ;;
  *) out="$PWD/$out" ;;
esac
cd "$(dirname "$0")/.."
scripts/install-deps.sh --renderer
cmake --preset release -B build/demo -DASWF_BUILD_TESTS=OFF -DASWF_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo --target aswf-render >/dev/null
build/demo/tools/aswf-render --demo "$out"
