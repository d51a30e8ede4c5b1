#!/usr/bin/env bash
# The vocal stage's quality figures (bench/quality_vocal.cpp) beside the
# peer tools and the bounds from the true stems, on the generated material
# and on recorded-like stems: installs sox, ffmpeg, fluidsynth, its General
# MIDI soundfont and espeak-ng with apt-get when they are missing and this
# runs as root, makes the stems (bench/quality_vocal_arrangement.py, into
# build/bench/vocal-stems unless they are there), then prints the tables of
# bench/README.md.
#
# usage: bench/quality_vocal.sh [BUILD_DIR] [-- PROGRAM OPTIONS]   (default
#        build/bench; run `cmake --preset bench && cmake --build --preset bench`
#        first). Without options: the generated material with the peers, then
#        the stems at three voice levels.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
if [[ $# -gt 0 && $1 != -- ]]; then
  build=$1
  shift
fi
[[ $# -gt 0 && $1 == -- ]] && shift
program="$build/bench/aswf_quality_vocal"
if [[ ! -x "$program" ]]; then
  echo "missing $program: build the bench preset first" >&2
  exit 1
fi

missing=()
command -v sox >/dev/null 2>&1 || missing+=(sox)
command -v ffmpeg >/dev/null 2>&1 || missing+=(ffmpeg)
command -v fluidsynth >/dev/null 2>&1 || missing+=(fluidsynth)
[[ -f /usr/share/sounds/sf2/FluidR3_GM.sf2 ]] || missing+=(fluid-soundfont-gm)
command -v espeak-ng >/dev/null 2>&1 || missing+=(espeak-ng)
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "not installed: ${missing[*]} (Debian packages); their rows are skipped" >&2
  fi
fi
if [[ $# -gt 0 ]]; then
  exec "$program" "$@"
fi
"$program"
stems="$build/vocal-stems"
if [[ ! -f "$stems/voice.wav" ]]; then
  python3 bench/quality_vocal_arrangement.py "$stems"
fi
"$program" --no-peers --stems "$stems" --voice-levels
