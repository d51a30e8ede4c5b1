#!/usr/bin/env python3
"""Recorded-like stems for the vocal quality benchmark, one WAVE file each.

Writes one MIDI file per instrument (standard library only), renders each
on its own through fluidsynth with the FluidR3 General MIDI soundfont, its
reverb on for the instruments that sit in a room, and a voice through
espeak-ng. Every stem is rendered alone, so that the mix is their sum and
the benchmark can take any source out of it (the difference method).

  piano.wav    acoustic grand, panned left, reverb
  strings.wav  string ensemble, panned right, reverb
  bass.wav     finger bass, centre, a little reverb
  drums.wav    the standard kit, centre (its own per-note pans), reverb
  guitar.wav   steel-string guitar, dry and mono: panned by level in the benchmark
  guitar2.wav  nylon-string guitar, dry and mono: likewise
  voice.wav    espeak-ng's voice, 44.1 kHz mono: centred in the benchmark

usage: quality_vocal_arrangement.py DIR [--seconds S]
"""
import math
import os
import struct
import subprocess
import sys
import wave

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
TICKS = 480  # per beat
BPM = 100
CHORDS = [  # roots and triads, a bar each
    (48, [60, 64, 67]),  # C
    (45, [57, 60, 64]),  # Am
    (41, [57, 60, 65]),  # F
    (43, [55, 59, 62]),  # G
    (48, [60, 64, 67]),
    (40, [55, 59, 64]),  # Em
    (41, [57, 60, 65]),
    (43, [55, 59, 62]),
]


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def write_midi(path, events, channel, program, pan, reverb, chorus=0):
    """events: (tick, note, velocity, length in ticks)."""
    timed = []
    for tick, note, velocity, length in events:
        timed.append((tick, 1, bytes([0x90 | channel, note, velocity])))
        timed.append((tick + length, 0, bytes([0x80 | channel, note, 0])))
    timed.sort(key=lambda e: (e[0], e[1]))
    head = bytes([0xFF, 0x51, 3]) + (60000000 // BPM).to_bytes(3, "big")
    setup = [
        bytes([0xC0 | channel, program]),
        bytes([0xB0 | channel, 10, pan]),
        bytes([0xB0 | channel, 91, reverb]),
        bytes([0xB0 | channel, 93, chorus]),
        bytes([0xB0 | channel, 7, 100]),
    ]
    track = var_len(0) + head
    for message in setup:
        track += var_len(0) + message
    now = 0
    for tick, _, message in timed:
        track += var_len(tick - now) + message
        now = tick
    track += var_len(TICKS * 8) + bytes([0xFF, 0x2F, 0])  # a tail for the reverb
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def bars(seconds):
    return int(math.ceil(seconds * BPM / 60.0 / 4.0))


def arrangement(seconds):
    n = bars(seconds)
    beat = TICKS
    parts = {k: [] for k in ("piano", "strings", "bass", "drums", "guitar", "guitar2")}
    for bar in range(n):
        root, triad = CHORDS[bar % len(CHORDS)]
        t0 = bar * 4 * beat
        # Piano: broken chords in eighths, the middle register.
        pattern = [0, 1, 2, 1, 0, 2, 1, 2]
        for i, p in enumerate(pattern):
            note = triad[p] + (12 if i >= 4 and p == 2 else 0)
            parts["piano"].append((t0 + i * beat // 2, note, 80 + 8 * (i % 2 == 0), beat // 2))
        # Strings: the chord held an octave up, a bar long.
        for note in triad:
            parts["strings"].append((t0, note + 12, 70, 4 * beat - 20))
        # Bass: root and fifth in quarters.
        for i, note in enumerate([root - 12, root - 12, root - 5, root - 12]):
            parts["bass"].append((t0 + i * beat, note, 100, beat - 30))
        # Drums: kick on 1 and 3, snare on 2 and 4, closed hi-hat in eighths.
        for i in range(8):
            parts["drums"].append((t0 + i * beat // 2, 42, 70 + 10 * (i % 2 == 0), beat // 4))
        for i in (0, 2):
            parts["drums"].append((t0 + i * beat, 36, 110, beat // 2))
        for i in (1, 3):
            parts["drums"].append((t0 + i * beat, 38, 100, beat // 2))
        # Guitar: the chord strummed on every beat, a quick roll up.
        for i in range(4):
            for j, note in enumerate(triad + [triad[0] + 12]):
                parts["guitar"].append((t0 + i * beat + 12 * j, note - 12 if j == 0 else note, 85, beat - 40))
        # Second guitar: a picked line in sixteenths over the chord.
        line = [triad[0] + 12, triad[2], triad[1] + 12, triad[2]]
        for i in range(16):
            parts["guitar2"].append((t0 + i * beat // 4, line[i % 4], 75, beat // 4))
    return parts


SETUP = {  # channel, program, pan (0 left ... 127 right), reverb send, dry mono
    "piano": (0, 0, 16, 70, False),
    "strings": (1, 48, 112, 80, False),
    "bass": (2, 33, 64, 20, False),
    "drums": (9, 0, 64, 50, False),
    "guitar": (3, 25, 64, 0, True),
    "guitar2": (4, 24, 64, 0, True),
}

LYRICS = (
    "Walking down the river in the morning light, I can hear the water singing "
    "soft and bright. Every stone is shining and the sky is wide, come along "
    "and walk with me beside the tide. Over hills and valleys where the "
    "swallows fly, we will find a place to rest beneath the sky."
)


def read_mono(path):
    with wave.open(path, "rb") as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        data = w.readframes(w.getnframes())
    assert width == 2, path
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    return [sum(values[i : i + channels]) / channels / 32768.0 for i in range(0, len(values), channels)], rate


def upsample(x, factor):
    """Integer-factor upsampling by a windowed-sinc interpolator."""
    taps = 16
    kernel = []
    for phase in range(factor):
        row = []
        for k in range(-taps + 1, taps + 1):
            t = k - phase / factor
            s = 1.0 if t == 0 else math.sin(math.pi * t) / (math.pi * t)
            w = 0.5 + 0.5 * math.cos(math.pi * t / taps) if abs(t) < taps else 0.0
            row.append(s * w)
        kernel.append(row)
    out = []
    n = len(x)
    for i in range(n):
        for phase in range(factor):
            acc = 0.0
            row = kernel[phase]
            for j, k in enumerate(range(-taps + 1, taps + 1)):
                m = i + k
                if 0 <= m < n:
                    acc += row[j] * x[m]
            out.append(acc)
    return out


def write_float_mono(path, x):
    data = struct.pack("<%df" % len(x), *x)
    with open(path, "wb") as f:
        fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    out = args[0]
    seconds = 16.0
    if "--seconds" in args:
        seconds = float(args[args.index("--seconds") + 1])
    os.makedirs(out, exist_ok=True)
    for name, events in arrangement(seconds).items():
        channel, program, pan, reverb, dry = SETUP[name]
        midi = os.path.join(out, name + ".mid")
        write_midi(midi, events, channel, program, pan, reverb)
        command = ["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-O", "float", "-T", "wav"]
        if dry:
            command += ["-R", "0", "-C", "0"]
        command += ["-F", os.path.join(out, name + ".wav"), SOUNDFONT, midi]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(midi)
    # The voice: espeak-ng sings nothing, but its speech, slowed and pitched
    # with a wide intonation, is a voice in the centre with formants,
    # consonants and pauses, as a sung line has.
    raw = os.path.join(out, "voice-espeak.wav")
    subprocess.run(["espeak-ng", "-v", "en+f3", "-s", "120", "-p", "60", "-a", "150", "-w", raw, LYRICS],
                   check=True)
    x, rate = read_mono(raw)
    os.remove(raw)
    if rate != RATE:
        assert RATE % rate == 0, rate
        x = upsample(x, RATE // rate)
    write_float_mono(os.path.join(out, "voice.wav"), x)
    return 0


if __name__ == "__main__":
    sys.exit(main())
