#!/usr/bin/env bash
# Times sox with ten `equalizer` effects on a generated 60-second 44.1 kHz
# stereo file, next to the library's equaliser benchmark (the same ten bands),
# and prints both as times real time and their ratios. Run from the source
# tree; builds the bench preset when its benchmark is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/bench/bench/aswf_eq_bench"
seconds=60

if ! command -v sox >/dev/null 2>&1; then
    echo "sox is not installed: nothing to compare against (apt-get install sox)." >&2
    exit 1
fi
if [ ! -x "$bench" ]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
fi

# Everything on one core.
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth "$seconds" whitenoise vol 0.5

# The curve of bench/eq_bench.cpp: centre Hz, gain dB, Q 1.
bands=(31:4 62:3 125:2 250:-1 500:-3 1000:1.5 2000:2.5 4000:-2 8000:3.5 16000:5)
effects=()
for band in "${bands[@]}"; do
    effects+=(equalizer "${band%%:*}" 1q "${band##*:}")
done

# CPU seconds (user + system) of a command, best of three.
cpu_seconds() {
    local best=""
    for _ in 1 2 3; do
        local t
        t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best=$t; fi
    done
    echo "$best"
}

sox_eq=$(cpu_seconds "${pin[@]}" sox "$work/in.wav" -t null - "${effects[@]}")
sox_read=$(cpu_seconds "${pin[@]}" sox "$work/in.wav" -t null -)

ours=$("${pin[@]}" "$bench" --benchmark_filter='BM_EqTenBandsStereo$' \
           --benchmark_format=json 2>/dev/null |
       python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["x_realtime"])')

awk -v s="$seconds" -v eq="$sox_eq" -v rd="$sox_read" -v ours="$ours" 'BEGIN {
    soxAll = s / eq
    soxEq = (eq > rd) ? s / (eq - rd) : 0
    printf "sox, read + ten equalizer effects: %8.0fx real time (%.3f s CPU)\n", soxAll, eq
    printf "sox, ten equalizer effects alone:  %8.0fx real time (read alone %.3f s)\n", soxEq, rd
    printf "aswf ApplyEq, ten bands:           %8.0fx real time\n", ours
    printf "ratio aswf / sox (with read):      %8.2f\n", ours / soxAll
    if (soxEq > 0) printf "ratio aswf / sox (effects alone):  %8.2f\n", ours / soxEq
}'
