#!/usr/bin/env bash
# Times the library and the peer tools side by side on one generated file:
# 60 s of 44.1 kHz stereo, tempo x1.25 and a +2 semitone key change at
# constant tempo. Every run is pinned to one core (ASWF_BENCH_CPU, default
# 0) and timed end to end (reading, processing, writing). The runs are
# interleaved over five rounds so that a passing load hits all tools alike;
# the best round of each counts.
#
# usage: bench/compare_peers.sh [BUILD_DIR]   (default build/bench; run
#        `cmake --preset bench && cmake --build --preset bench` first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
driver="$build/bench/aswf_tempo_render"
if [[ ! -x "$driver" ]]; then
  echo "missing $driver: build the bench preset first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$driver" --programme "$work/in.wav"
seconds=60

pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "${ASWF_BENCH_CPU:-0}"); fi

tone=$(awk 'BEGIN { printf "%.17g", 2 ^ (2 / 12) }')
speed_key=$(awk -v p="$tone" 'BEGIN { printf "%.17g", 1 / p }')

names=() commands=()
add() {  # name, command...
  names+=("$1")
  shift
  commands+=("$*")
}
add "aswf speed 1.25" "$driver" "$work/in.wav" "$work/a.wav" 1.25 1
add "aswf pitch 2^(2/12), speed 2^(-2/12)" "$driver" "$work/in.wav" "$work/a.wav" "$speed_key" "$tone"
have_stretch=0 have_sox=0
if command -v soundstretch >/dev/null 2>&1; then
  have_stretch=1
  add "soundstretch -tempo=+25" soundstretch "$work/in.wav" "$work/s.wav" -tempo=+25
  add "soundstretch -pitch=+2" soundstretch "$work/in.wav" "$work/s.wav" -pitch=+2
else
  echo "soundstretch not installed: its runs are skipped"
fi
if command -v sox >/dev/null 2>&1; then
  have_sox=1
  add "sox tempo 1.25" sox "$work/in.wav" "$work/x.wav" tempo 1.25
else
  echo "sox not installed: its run is skipped"
fi

best=()
for _ in 1 2 3 4 5; do
  for i in "${!commands[@]}"; do
    start=$(date +%s.%N)
    # shellcheck disable=SC2086  # the command line is split on purpose
    "${pin[@]}" ${commands[$i]} >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
    if [[ -z "${best[$i]:-}" ]] || awk -v a="$t" -v b="${best[$i]}" 'BEGIN { exit !(a < b) }'; then
      best[$i]=$t
    fi
  done
done

echo "one ${seconds} s 44.1 kHz stereo file; best of five interleaved rounds${pin:+, on one core}"
for i in "${!commands[@]}"; do
  awk -v n="${names[$i]}" -v t="${best[$i]}" -v d="$seconds" \
    'BEGIN { printf "  %-40s %8.3f s %8.1f x real time\n", n, t, d / t }'
done

ratio() {  # what, our index, their index
  awk -v w="$1" -v a="${best[$2]}" -v b="${best[$3]}" \
    'BEGIN { printf "  %-40s %8.2f x %s\n", w, b / a, (a < b ? "faster" : "SLOWER") }'
}
echo "aswf against the peers (their time / ours):"
if [[ $have_stretch == 1 ]]; then
  ratio "tempo x1.25 vs soundstretch -tempo=+25" 0 2
  ratio "key +2 vs soundstretch -pitch=+2" 1 3
fi
if [[ $have_sox == 1 ]]; then ratio "tempo x1.25 vs sox tempo 1.25" 0 $((have_stretch == 1 ? 4 : 2)); fi
