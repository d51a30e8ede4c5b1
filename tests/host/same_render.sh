#!/usr/bin/env bash
# same_render.sh NATIVE WORKDIR OUTDIR COMMAND...: renders the scenario
# inputs in WORKDIR through the native aswf-render and through COMMAND (the
# renderer of another build, with its emulator in front) with the same
# settings, and requires the same bytes. Plain WAVE input goes to the
# library directly, so these are the library's codes in the renderer's file:
# settings whose codes are exact across builds only (no vocal stage and no
# equaliser, whose libm calls host.compare allows a code for).
set -euo pipefail
native=$1 work=$2 out=$3
shift 3
other=("$@")
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }

cases=(
  "stereo16.wav|--tempo 1.25"
  "stereo16.wav|--tempo 0.8 --pitch +3 --channels 1 --bits 8"
  "mono8.wav|--tempo 1.1 --volume 0.5"
  "stereo24.wav|--frequency 0.75 --mix swap"
  "float32.wav|--pitch -2 --start 0.05 --duration 0.1"
)
n=0
for c in "${cases[@]}"; do
  input=$work/${c%%|*}
  read -r -a options <<<"${c#*|}"
  n=$((n + 1))
  "$native" -q "$input" "$out/native-$n.wav" "${options[@]}" || fail "native renderer: ${c}"
  "${other[@]}" -q "$input" "$out/other-$n.wav" "${options[@]}" || fail "renderer: ${c}"
  cmp "$out/native-$n.wav" "$out/other-$n.wav" || fail "different bytes for ${c}"
  echo "same bytes: ${c/|/ }"
done
# Standard input to standard output, the pipe path of the other build.
"${other[@]}" -q - - --tempo 1.25 <"$work/stereo16.wav" >"$out/piped.wav" || fail "renderer on a pipe"
cmp "$out/native-1.wav" "$out/piped.wav" || fail "different bytes through the pipes"
echo "same bytes: stdin to stdout, --tempo 1.25"
