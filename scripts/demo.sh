#!/usr/bin/env bash
# Builds the renderer and renders a generated demo file through it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target aswf-render
out="${1:-demo-out}"
mkdir -p "$out"
python3 - "$out/demo.wav" <<'PY'
import math, struct, sys, wave
rate, seconds = 44100, 4
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(rate * seconds):
        t = i / rate
        voice = 0.3 * math.sin(2 * math.pi * 440 * t + 3 * math.sin(2 * math.pi * 5 * t))
        left = voice + 0.2 * math.sin(2 * math.pi * 220 * t)
        right = voice + 0.2 * math.sin(2 * math.pi * 330 * t)
        frames += struct.pack("<hh", int(left * 32767), int(right * 32767))
    w.writeframes(bytes(frames))
PY
build/release/tools/aswf-render "$out/demo.wav" "$out/demo-quiet.wav" --volume 0.5
echo "rendered $out/demo-quiet.wav"
