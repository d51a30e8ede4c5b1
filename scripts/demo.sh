#!/usr/bin/env bash
# Builds the renderer alone (installing the few packages it needs first) and
# runs its demo: a generated mix and renders of it, each with what was
# measured. Tests and benchmarks are not configured, so their packages are
# not needed.
# Usage: scripts/demo.sh [DIR]
#   DIR must be new or empty (the renderer refuses to write over files);
#   without it the demo goes to demo-out in the current folder, which is this
#   script's own and is replaced by each run.
set -euo pipefail
out="${1:-demo-out}"
case "$out" in
  /*) ;;
  *) out="$PWD/$out" ;;
esac
if [ $# -eq 0 ] && [ -d "$out" ]; then
  rm -rf -- "$out"
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh --renderer
cmake --preset release -B build/demo -DASWF_BUILD_TESTS=OFF -DASWF_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo --target aswf-render >/dev/null
build/demo/tools/aswf-render --demo "$out"
