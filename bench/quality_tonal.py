#!/usr/bin/env python3
"""The tonal stretch's quality figures, on signals made here (bench/README.md
defines each):

  pad     two harmonic tones, 110 Hz and 150.7 Hz (eight partials each, at
          1/k), the first mixed L/R 0.8/0.3 and the second 0.3/0.8, 6 s;
          rendered at key -3 and +4 (tempo kept) and at tempo 0.5 and 1.5.
          partial AM: per partial, the RMS in dB of its level (8192-point
          frames, hop 1024, the middle 80 % of the render) about a linear
          fit; the median over partials.
          between/at: the long-term power farther than 12 Hz from every
          expected partial over that within 12 Hz, in dB.
          1 - coherence: 1 - |sum L R*|^2 / (sum |L|^2 sum |R|^2) over the
          frames, at each partial's bin, weighted by its power.
  pad and hits  the pad with a drum-like hit every 0.5 s (a 30 ms burst of
          noise decaying over 8 ms, 6 dB above the pad's peak): partial AM
          as above, the input's own beside it; every attack resets the
          vocoder's phases, and this is what that costs a held chord.
  voice   a vowel (a 140 Hz pulse train through resonances at 700, 1220 and
          2600 Hz), key +4 and -3 with the formant mode keep and move:
          envelope shift, the semitones by which the output's cepstrally
          smoothed spectrum (2 ms lifter) must move to lie best over the
          input's, less that of the ideal render (the same vowel made at the
          new pitch, whose harmonics sample the same resonances elsewhere),
          so that 0 is the envelope kept and the key's semitones the envelope
          moved with it; pitch error in cents of the fundamental.

Usage: quality_tonal.py [--library PATH]  (the aswf module's rules otherwise)
"""
import argparse
import os
import sys

import numpy as np

RATE = 44100


def pad(seconds=6.0):
    t = np.arange(int(RATE * seconds)) / RATE
    a = sum(np.sin(2 * np.pi * 110.0 * k * t) / k for k in range(1, 9))
    b = sum(np.sin(2 * np.pi * 150.7 * k * t + 0.3 * k) / k for k in range(1, 9))
    left, right = 0.8 * a + 0.3 * b, 0.3 * a + 0.8 * b
    x = np.stack([left, right], 1)
    return 0.25 * x / np.abs(x).max() * 2, [110.0 * k for k in range(1, 9)] + [150.7 * k for k in range(1, 9)]


def frames(y, n=8192, hop=1024):
    w = np.hanning(n)
    count = (len(y) - n) // hop
    return np.stack([np.fft.rfft(y[i * hop:i * hop + n] * w) for i in range(count)])


def pad_figures(out, partials, pitch):
    lo, hi = int(0.1 * len(out)), int(0.9 * len(out))
    left, right = frames(out[lo:hi, 0]), frames(out[lo:hi, 1])
    power = np.abs(left) ** 2 + np.abs(right) ** 2
    freqs = np.fft.rfftfreq(8192, 1 / RATE)
    am, coh_num, coh_den = [], 0.0, 0.0
    near = np.zeros(len(freqs), bool)
    for f in partials:
        f *= pitch
        if f > 0.45 * RATE:
            continue
        k = int(round(f * 8192 / RATE))
        near |= np.abs(freqs - f) <= 12.0
        band = slice(k - 2, k + 3)
        level = 10 * np.log10(power[:, band].sum(1) + 1e-30)
        x = np.arange(len(level))
        fit = np.polyval(np.polyfit(x, level, 1), x)
        am.append(np.sqrt(np.mean((level - fit) ** 2)))
        cross = np.abs(np.sum(left[:, k] * np.conj(right[:, k]))) ** 2
        pl, pr = np.sum(np.abs(left[:, k]) ** 2), np.sum(np.abs(right[:, k]) ** 2)
        weight = pl + pr
        coh_num += weight * (1 - cross / (pl * pr + 1e-30))
        coh_den += weight
    total = power.sum(0)
    between = 10 * np.log10(total[~near & (freqs > 50)].sum() / total[near].sum())
    return np.median(am), between, coh_num / coh_den


def vowel(seconds=3.0, f0=140.0):
    n = int(RATE * seconds)
    x = np.zeros(n)
    period = RATE / f0
    for p in np.arange(0, n, period):
        x[int(p)] += 1.0
    for centre, width in ((700, 110), (1220, 120), (2600, 160)):
        r = np.exp(-np.pi * width / RATE)
        theta = 2 * np.pi * centre / RATE
        a1, a2 = -2 * r * np.cos(theta), r * r
        y = np.zeros(n)
        for i in range(n):
            y[i] = x[i] - a1 * (y[i - 1] if i else 0) - a2 * (y[i - 2] if i > 1 else 0)
        x = y
    x = 0.3 * x / np.abs(x).max()
    return np.stack([x, x], 1)


def envelope(y, lifter=int(0.002 * RATE), n=4096):
    power = np.mean(np.abs(frames(y, n, n // 2)) ** 2, 0) + 1e-20
    ceps = np.fft.irfft(np.log(power))
    ceps[lifter + 1:len(ceps) - lifter] = 0
    return np.fft.rfft(ceps).real


def envelope_shift(inp, out):
    a, b = envelope(inp[:, 0]), envelope(out[:, 0])
    freqs = np.fft.rfftfreq(4096, 1 / RATE)
    grid = np.geomspace(200, 5000, 600)
    ea = np.interp(grid, freqs, a)
    best, shift = -np.inf, 0.0
    for s in np.arange(-8, 8.001, 0.05):
        eb = np.interp(grid * 2 ** (s / 12), freqs, b)
        c = np.corrcoef(ea, eb)[0, 1]
        if c > best:
            best, shift = c, s
    return shift


def fundamental(y, near):
    magnitude = np.abs(np.fft.rfft(y[:, 0] * np.hanning(len(y)), 1 << 20))
    freqs = np.fft.rfftfreq(1 << 20, 1 / RATE)
    band = (freqs > near * 0.9) & (freqs < near * 1.1)
    k = np.argmax(np.where(band, magnitude, 0))
    a, b, c = np.log(magnitude[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / (1 << 20)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--library')
    args = parser.parse_args()
    if args.library:
        os.environ['ASWF_LIBRARY'] = args.library
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'python'))
    import aswf

    x, partials = pad()
    print('| pad figure | setting | exact | high |')
    print('|---|---|---|---|')
    for name, semitones, rate in (('key -3', -3, 1.0), ('key +4', 4, 1.0), ('tempo 0.5', 0, 0.5),
                                  ('tempo 1.5', 0, 1.5)):
        row = {}
        for quality in ('exact', 'high'):
            y = x.astype(np.float32)
            if semitones:
                out = aswf.pitch_shift(y, RATE, semitones, quality=quality)
            else:
                out = aswf.time_stretch(y, RATE, rate, quality=quality)
            row[quality] = pad_figures(np.asarray(out, float), partials, 2 ** (semitones / 12))
        for i, figure in enumerate(('partial AM, dB', 'between/at, dB', '1 - coherence')):
            print(f"| {figure} | {name} | {row['exact'][i]:.3f} | {row['high'][i]:.3f} |")
    inp = pad_figures(x, partials, 1.0)
    print(f'| input | - | AM {inp[0]:.3f}, between {inp[1]:.1f} dB, 1 - coherence {inp[2]:.3f} | |')

    hits = x.copy()
    rng = np.random.default_rng(9)
    burst = int(0.03 * RATE)
    envelope = np.exp(-np.arange(burst) / (0.008 * RATE))
    peak = np.abs(x).max()
    for start in range(int(0.25 * RATE), len(x) - burst, int(0.5 * RATE)):
        noise = rng.standard_normal(burst) * envelope * peak * 2.0
        hits[start:start + burst, 0] += noise
        hits[start:start + burst, 1] += noise
    hits *= 0.5 / np.abs(hits).max()
    own = pad_figures(hits, partials, 1.0)[0]
    print(f'\n| pad and hits, partial AM, dB | input {own:.2f} | exact | high |')
    print('|---|---|---|---|')
    for name, semitones, rate in (('key -3', -3, 1.0), ('tempo 0.5', 0, 0.5), ('tempo 1.5', 0, 1.5)):
        row = []
        for quality in ('exact', 'high'):
            y = hits.astype(np.float32)
            if semitones:
                out = aswf.pitch_shift(y, RATE, semitones, quality=quality)
            else:
                out = aswf.time_stretch(y, RATE, rate, quality=quality)
            row.append(pad_figures(np.asarray(out, float), partials, 2 ** (semitones / 12))[0])
        print(f'| {name} | | {row[0]:.2f} | {row[1]:.2f} |')

    v = vowel()
    f0 = fundamental(v, 140.0)
    print('\n| voice | formant | envelope shift, st | pitch error, cents |')
    print('|---|---|---|---|')
    for semitones in (4, -3):
        ideal = envelope_shift(v, vowel(f0=140.0 * 2 ** (semitones / 12)))
        for formant in ('move', 'keep'):
            try:
                out = aswf.pitch_shift(v.astype(np.float32), RATE, semitones, quality='high',
                                       formant=formant)
            except TypeError:
                if formant == 'keep':
                    continue
                out = aswf.pitch_shift(v.astype(np.float32), RATE, semitones, quality='high')
            out = np.asarray(out, float)
            cents = 1200 * np.log2(fundamental(out, 140.0 * 2 ** (semitones / 12)) / f0) - 100 * semitones
            shift = envelope_shift(v, out) - ideal
            print(f'| key {semitones:+d} | {formant} | {shift:+.2f} | {cents:+.2f} |')


if __name__ == '__main__':
    main()
