#!/usr/bin/env bash
# Times the library and the peer tools side by side on one generated file:
# 60 s of 44.1 kHz stereo, tempo x1.25 and a +2 semitone key change at
# constant tempo. Every run is pinned to one core and timed end to end
# (reading, processing, writing); the best of three runs counts.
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
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi

# Best wall time of three runs of a command, in seconds.
best_time() {
  local best="" start end t
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "${pin[@]}" "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

row() {  # name seconds
  awk -v n="$1" -v t="$2" -v d="$seconds" 'BEGIN { printf "  %-40s %8.3f s %8.1f x real time\n", n, t, d / t }'
}

ratio() {  # what, ours, theirs
  awk -v w="$1" -v a="$2" -v b="$3" 'BEGIN { printf "  %-40s %8.2f x %s\n", w, b / a, (a < b ? "faster" : "SLOWER") }'
}

tone=$(awk 'BEGIN { printf "%.17g", 2 ^ (2 / 12) }')
speed_key=$(awk -v p="$tone" 'BEGIN { printf "%.17g", 1 / p }')

echo "one ${seconds} s 44.1 kHz stereo file${pin:+, pinned to one core}"
echo "tempo x1.25:"
ours_tempo=$(best_time "$driver" "$work/in.wav" "$work/out.wav" 1.25 1)
row "aswf speed 1.25" "$ours_tempo"
have_stretch=0
if command -v soundstretch >/dev/null 2>&1; then
  have_stretch=1
  st_tempo=$(best_time soundstretch "$work/in.wav" "$work/st.wav" -tempo=+25)
  row "soundstretch -tempo=+25" "$st_tempo"
else
  echo "  soundstretch not installed: skipped"
fi
if command -v sox >/dev/null 2>&1; then
  sox_tempo=$(best_time sox "$work/in.wav" "$work/sox.wav" tempo 1.25)
  row "sox tempo 1.25" "$sox_tempo"
else
  echo "  sox not installed: skipped"
fi

echo "key +2 semitones, same tempo:"
ours_key=$(best_time "$driver" "$work/in.wav" "$work/out.wav" "$speed_key" "$tone")
row "aswf pitch 2^(2/12), speed 2^(-2/12)" "$ours_key"
if [[ $have_stretch == 1 ]]; then
  st_key=$(best_time soundstretch "$work/in.wav" "$work/st.wav" -pitch=+2)
  row "soundstretch -pitch=+2" "$st_key"
fi

echo "aswf against the peers (their time / ours):"
if [[ $have_stretch == 1 ]]; then
  ratio "tempo vs soundstretch -tempo=+25" "$ours_tempo" "$st_tempo"
  ratio "key vs soundstretch -pitch=+2" "$ours_key" "$st_key"
fi
if [[ -n "${sox_tempo:-}" ]]; then ratio "tempo vs sox tempo 1.25" "$ours_tempo" "$sox_tempo"; fi
