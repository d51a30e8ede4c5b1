#!/usr/bin/env bash
# Runs the stretch stage's quality benchmark (bench/quality_stretch.cpp):
# both engines beside the peer tools, pinned to one core (ASWF_BENCH_CPU,
# default 0). As root it first installs the peers that are missing
# (Debian's soundstretch, rubberband-cli and sox) with apt-get; otherwise it
# names them, and the benchmark leaves out those it does not find.
#
# usage: bench/quality_stretch.sh [--quick]   (builds build/bench first)
set -euo pipefail
cd "$(dirname "$0")/.."

peers=(soundstretch rubberband-cli sox)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "peers not installed (sudo apt-get install ${missing[*]}): their columns are left out" >&2
  fi
fi

cmake --preset bench >/dev/null
cmake --build --preset bench --target aswf_quality_stretch
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "${ASWF_BENCH_CPU:-0}"); fi
"${pin[@]}" build/bench/bench/aswf_quality_stretch "$@"
