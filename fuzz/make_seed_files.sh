#!/usr/bin/env bash
# Writes the header harness's seed files into DIR: short WAVE files as sox,
# ffmpeg and libsndfile (through python3-soundfile) write them, at every
# common rate and in every coding they offer, and hostile headers made by
# hand. The files are committed in fuzz/corpus/header; this script says how
# they were made (Debian 12's sox, ffmpeg and python3-soundfile). The
# corpus's synthetic-seed-N.wav files come from build/fuzz/fuzz/aswf_fuzz_seeds,
# and the files named by their SHA-1 from campaigns (scripts/fuzz.sh).
# Usage: fuzz/make_seed_files.sh DIR
set -euo pipefail
dir="${1:?usage: $0 DIR}"
mkdir -p "$dir"
# Debian's own interpreter, which sees python3-numpy and python3-soundfile.
python=/usr/bin/python3

rates=(8000 11025 12000 16000 22050 24000 32000 44100 48000 64000 88200 96000 176400 192000
       352800 384000)
codings=(u8 s16 s24 s32 f32 f64)
frames=32

sox_args() {  # coding -> sox's encoding options
  case "$1" in
    u8) echo "-e unsigned-integer -b 8" ;; s16) echo "-e signed-integer -b 16" ;;
    s24) echo "-e signed-integer -b 24" ;; s32) echo "-e signed-integer -b 32" ;;
    f32) echo "-e floating-point -b 32" ;; f64) echo "-e floating-point -b 64" ;;
  esac
}
ffmpeg_codec() {
  case "$1" in
    u8) echo pcm_u8 ;; s16) echo pcm_s16le ;; s24) echo pcm_s24le ;; s32) echo pcm_s32le ;;
    f32) echo pcm_f32le ;; f64) echo pcm_f64le ;;
  esac
}
sndfile_subtype() {
  case "$1" in
    u8) echo PCM_U8 ;; s16) echo PCM_16 ;; s24) echo PCM_24 ;; s32) echo PCM_32 ;;
    f32) echo FLOAT ;; f64) echo DOUBLE ;;
  esac
}

# Three files per rate and writer: 16-bit stereo, and two other codings
# that move on with the rate, so that every coding meets most rates.
for i in "${!rates[@]}"; do
  rate=${rates[$i]}
  for pick in "s16 2" "${codings[$((i % 6))]} $((1 + i % 2))" "${codings[$(((i + 3) % 6))]} $((2 - i % 2))"; do
    read -r coding channels <<<"$pick"
    name="$rate-$coding-${channels}ch.wav"
    # shellcheck disable=SC2046
    sox -n -r "$rate" -c "$channels" $(sox_args "$coding") "$dir/sox-$name" synth ${frames}s sine 440
    ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=$rate" -ac "$channels" \
      -af "atrim=end_sample=$frames" -c:a "$(ffmpeg_codec "$coding")" "$dir/ffmpeg-$name"
    "$python" - "$dir/sndfile-$name" "$rate" "$channels" "$(sndfile_subtype "$coding")" "$frames" <<'PY'
import sys
import numpy as np
import soundfile
path, rate, channels, subtype, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
t = np.arange(frames) / rate
signal = 0.5 * np.sin(2 * np.pi * 440 * t)
soundfile.write(path, np.stack([signal] * channels, axis=1), rate, subtype=subtype, format="WAV")
PY
  done
done

# Hostile headers: each breaks one rule of the walk or the acceptance tests,
# or lies about its size.
"$python" - "$dir" <<'PY'
import struct, sys
out = sys.argv[1]

def chunk(cid, body, size=None):
    size = len(body) if size is None else size
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", size) + body + pad

def fmt(tag=1, channels=2, rate=44100, bits=16, extra=b""):
    align = channels * (bits // 8)
    return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * align & 0xFFFFFFFF,
                                      align & 0xFFFF, bits) + extra)

def riff(*chunks, form=b"WAVE", ident=b"RIFF"):
    body = form + b"".join(chunks)
    return ident + struct.pack("<I", len(body)) + body

samples = bytes(range(64))
files = {
    "empty": b"",
    "riff-only": b"RIFF",
    "not-wave": riff(fmt(), chunk(b"data", samples), form=b"AVI "),
    "rf64": riff(chunk(b"ds64", bytes(28)), fmt(), chunk(b"data", samples, 0xFFFFFFFF),
                 ident=b"RF64"),
    "no-data": riff(fmt()),
    "fmt-after-data": riff(chunk(b"data", samples), fmt()),
    "fmt-14-bytes": riff(chunk(b"fmt ", struct.pack("<HHIIH", 1, 2, 8000, 32000, 4)),
                         chunk(b"data", samples)),
    "fmt-cut-short": riff(fmt())[:30],
    "fmt-40-bytes": riff(fmt(extra=struct.pack("<H", 22) + bytes(22)), chunk(b"data", samples)),
    "two-fmt": riff(fmt(3, 1, 8000, 64), fmt(1, 2, 22050, 8), chunk(b"data", samples)),
    "odd-chunk-before-data": riff(fmt(), chunk(b"note", b"abc"), chunk(b"data", samples)),
    "extensible": riff(fmt(0xFFFE, 2, 48000, 24, struct.pack("<HHI", 22, 24, 3) + bytes(16)),
                       chunk(b"data", samples)),
    "three-channels": riff(fmt(1, 3, 44100, 16), chunk(b"data", samples)),
    "rate-0": riff(fmt(rate=0), chunk(b"data", samples)),
    "rate-1": riff(fmt(1, 1, 1, 8), chunk(b"data", samples)),
    "rate-3-stereo-float": riff(fmt(3, 2, 3, 32), chunk(b"data", samples)),
    "rate-1MHz": riff(fmt(3, 2, 1000000, 64), chunk(b"data", samples)),
    "rate-1MHz-plus-1": riff(fmt(1, 1, 1000001, 8), chunk(b"data", samples)),
    "rate-negative": riff(fmt(rate=0x80000000), chunk(b"data", samples)),
    "bits-4": riff(fmt(bits=4), chunk(b"data", samples)),
    "bits-12": riff(fmt(bits=12), chunk(b"data", samples)),
    "bits-65535": riff(fmt(bits=65535), chunk(b"data", samples)),
    "float-16": riff(fmt(3, 2, 44100, 16), chunk(b"data", samples)),
    "data-size-0": riff(fmt(), chunk(b"data", b"", 0)),
    "data-claims-2G": riff(fmt(), chunk(b"data", samples, 0x7FFFFFFF)),
    "data-claims-4G": riff(fmt(), chunk(b"data", samples, 0xFFFFFFFF)),
    "data-partial-frame": riff(fmt(3, 2, 8000, 64), chunk(b"data", bytes(15))),
    "junk-4G-skip": riff(fmt(), chunk(b"junk", b"", 0xFFFFFFFF)),
    "zero-chunks": riff(fmt(), bytes(4096), chunk(b"data", samples)),
    "float-specials": riff(fmt(3, 2, 8000, 64),
                           chunk(b"data", b"".join(struct.pack("<d", v) for v in
                                 (float("nan"), float("inf"), -float("inf"), 1e308, -0.0, 5e-324,
                                  70000.0, -1.0)))),
    "pcm-extremes-24": riff(fmt(1, 1, 48000, 24), chunk(b"data", b"\0\0\x80\xff\xff\x7f\0\0\0")),
}
for name, data in files.items():
    with open(f"{out}/hostile-{name}.wav", "wb") as f:
        f.write(data)
PY
