#!/usr/bin/env bash
# The key change's quality figures (bench/README.md) for the programs people
# would pick instead, on the signals of aswf_quality_pitch: each program
# shifts each signal by -12 ... +12 semitones with the tempo kept, and
# aswf_quality_pitch --measure takes the figures from its output. Installs
# the Debian packages it needs when run as root (rubberband-cli,
# soundstretch, sox, ffmpeg); a program that is missing is left out. The
# speed column is the wall time of each program on the 20 s sweep, file in
# and file out, on one core (ASWF_BENCH_CPU, default 0).
#
# usage: bench/quality_peers.sh [BUILD_DIR]   (default build/bench; run
#        `cmake --preset bench && cmake --build --preset bench` first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
measure="$build/bench/aswf_quality_pitch"
if [[ ! -x "$measure" ]]; then
  echo "missing $measure: build the bench preset first" >&2
  exit 1
fi

packages=()
command -v rubberband >/dev/null 2>&1 || packages+=(rubberband-cli)
command -v soundstretch >/dev/null 2>&1 || packages+=(soundstretch)
command -v sox >/dev/null 2>&1 || packages+=(sox)
command -v ffmpeg >/dev/null 2>&1 || packages+=(ffmpeg)
if [[ ${#packages[@]} -gt 0 && $(id -u) == 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}" >/dev/null ||
    echo "could not install ${packages[*]}: those programs are left out" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$measure" --signals "$work"
# soundstretch reads 32-bit float WAVE wrongly (its output of a 1 kHz tone
# has a different waveform and twice the frequency): it gets 16-bit copies,
# whose quantisation noise lies near -92 dB of these signals.
for signal in sweep tone piano drums; do
  if command -v sox >/dev/null 2>&1; then
    sox "$work/$signal.wav" -b 16 "$work/$signal-16.wav"
  elif command -v ffmpeg >/dev/null 2>&1; then
    ffmpeg -v error -i "$work/$signal.wav" -c:a pcm_s16le "$work/$signal-16.wav"
  fi
done

pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "${ASWF_BENCH_CPU:-0}"); fi
semitones=(-12 -5 -3 -1 2 5 12)

# run TOOL SEMITONES IN OUT: one key change with the tempo kept.
run() {
  local ratio cents
  ratio=$(awk -v s="$2" 'BEGIN { printf "%.17g", 2 ^ (s / 12) }')
  cents=$(($2 * 100))
  case $1 in
    "rubberband R3") rubberband -q -3 -p "$2" "$3" "$4" ;;
    "rubberband R2") rubberband -q -2 -p "$2" "$3" "$4" ;;
    soundstretch) soundstretch "${3%.wav}-16.wav" "$4" -pitch="$2" ;;
    sox) sox -D "$3" -e floating-point -b 32 "$4" pitch "$cents" ;;
    # The usual recipe: play faster, resample back, stretch back to tempo.
    ffmpeg) ffmpeg -v error -y -i "$3" -af "asetrate=44100*$ratio,aresample=44100,atempo=1/$ratio" \
              -c:a pcm_f32le "$4" ;;
  esac
}

tools=()
command -v rubberband >/dev/null 2>&1 && tools+=("rubberband R3" "rubberband R2")
command -v soundstretch >/dev/null 2>&1 && tools+=(soundstretch)
command -v sox >/dev/null 2>&1 && tools+=(sox)
command -v ffmpeg >/dev/null 2>&1 && tools+=(ffmpeg)
if [[ ${#tools[@]} -eq 0 ]]; then
  echo "none of rubberband, soundstretch, sox, ffmpeg is installed" >&2
  exit 1
fi

declare -A cell
for tool in "${tools[@]}"; do
  for s in "${semitones[@]}"; do
    echo "  $tool, $s semitones" >&2
    for signal in sweep tone piano drums; do
      out="$work/out-$signal.wav"
      start=$(date +%s.%N)
      "${pin[@]}" bash -c "$(declare -f run); run \"\$@\"" _ "$tool" "$s" "$work/$signal.wav" "$out" \
        >/dev/null 2>&1 || true
      end=$(date +%s.%N)
      if [[ ! -s "$out" ]]; then
        cell[$tool,$s,$signal]="— —"
        continue
      fi
      cell[$tool,$s,$signal]=$("$measure" --measure "$signal" "$s" "$out" || echo "— —")
      if [[ $signal == sweep ]]; then
        cell[$tool,$s,speed]=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", 20 / (b - a) }')
      fi
      rm -f "$out"
    done
  done
done

header() {
  printf '| %s | program |' "$1"
  for s in "${semitones[@]}"; do printf ' %+d |' "$s"; done
  printf '\n|---|---|'
  for _ in "${semitones[@]}"; do printf -- '---:|'; done
  printf '\n'
}
# row TITLE SIGNAL FIELD: FIELD-th word of the measured cell.
row() {
  local first=1
  for tool in "${tools[@]}"; do
    if [[ $first == 1 ]]; then printf '| %s | %s |' "$1" "$tool"; else printf '| | %s |' "$tool"; fi
    first=0
    for s in "${semitones[@]}"; do
      printf ' %s |' "$(awk -v f="$3" '{ print $f }' <<<"${cell[$tool,$s,$2]:-— —}")"
    done
    printf '\n'
  done
}
header "figure"
row "spurious energy on the sweep, dB" sweep 1
row "fold-back above half the rate, dB" sweep 2
row "energy above the shifted 8 kHz edge, dB" piano 1
row "tone: pitch error, cents" tone 1
row "tone: level change, dB" tone 2
row "30 ms before a drum hit, dB" drums 1
row "x real time on the sweep, file to file" speed 1
