/*
 * Builds a short piece of music from formulas as separate interleaved stereo sources, and supplies
 * the arithmetic to add, subtract and weigh such signals. Mono generators write waveforms at
 * whatever level falls out; Panned and SideWithReverb then place them between the channels and
 * scale them by their measured RMS, while the pad is stereo from the start and gets its gain in
 * VocalMaterial, which gathers the results. The noise starts from a fixed seed and nothing is kept
 * between calls, so equal arguments give equal samples.
 */
#include "vocal_quality.h"

#include <algorithm>
#include <cmath>

namespace aswf::test {

namespace {

constexpr int32_t kRate = kVocalRate;
constexpr double kTwoPi = 6.283185307179586;
// A reproducible uniform value in [-1, 1) from a 64-bit LCG.
struct Random {
    uint64_t state;
    // The state wraps modulo 2^64. Its top 53 bits divided by 2^52 give a value in [0, 2), and
    // subtracting 1 centres it on zero.
    double Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
};

// Note 69 is 440 Hz and 12 steps double the frequency, so 57 gives 220 Hz. Fractions are allowed,
// which the vibrato relies on.
double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A smooth note envelope: attack, hold, release, in seconds.
double Envelope(double t, double length, double attack, double release) {
    if (t < 0.0 || t >= length) return 0.0;
    const double a = std::min(1.0, t / attack);
    const double r = std::min(1.0, (length - t) / release);
    return a * r;
}

// The voice: a melody of sung notes with vibrato and vowel formants,
// exactly centred.
std::vector<double> Voice(int32_t frames) {
    const double notes[] = {57, 60, 62, 64, 62, 60, 59, 57, 64, 65, 67, 65, 64, 62, 60, 62};
    const double formants[][3] = {
        {700, 1200, 2600}, {400, 2000, 2600}, {300, 900, 2400}, {500, 1700, 2500}};
    std::vector<double> v(static_cast<size_t>(frames), 0.0);
    const double noteSeconds = 0.6;
    double phase = 0.0;
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto index = static_cast<int32_t>(t / noteSeconds);
        const double inNote = t - index * noteSeconds;
        // The envelope ends 60 ms before the next note, so notes are parted by silence: full level
        // from 0.04 s to 0.48 s, zero from 0.54 s to 0.6 s.
        const double env = Envelope(inNote, noteSeconds - 0.06, 0.04, 0.06);
        // In semitones: up to 0.35 either way at 5.5 Hz, growing over the first 200 ms of the
        // note.
        const double vibrato = 0.35 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, inNote / 0.2);
        const double f0 = Midi(notes[index % 16] + vibrato);
        // Phase is summed in cycles because f0 moves at each frame; computing it from t would make
        // it jump. Dropping whole cycles changes nothing for the harmonics, as h is an integer.
        // This runs before the silent frames are skipped, so the phase also advances through the
        // gaps.
        phase += f0 / kRate;
        phase -= std::floor(phase);
        if (env == 0.0) continue;
        const double* f = formants[index % 4];
        double s = 0.0;
        for (int32_t h = 1; h * f0 < 9000.0; ++h) {
            const double hz = h * f0;
            // A 1/h slope with a floor of 0.3, raised by a bell curve around each of the vowel's
            // three formants. Harmonics near a formant stand out, and the vowel stays put while
            // the pitch moves.
            const double a = (1.0 / h) * (0.3 + 3.0 * std::exp(-std::pow((hz - f[0]) / 130.0, 2)) +
                                          2.0 * std::exp(-std::pow((hz - f[1]) / 180.0, 2)) +
                                          1.2 * std::exp(-std::pow((hz - f[2]) / 250.0, 2)));
            s += a * std::sin(kTwoPi * h * phase);
        }
        v[static_cast<size_t>(i)] = env * s;
    }
    return v;
}

// Plucked harmonic notes: partials 1/h^tilt decaying faster as they rise.
std::vector<double> Plucked(int32_t frames, const std::vector<double>& notes, double noteSeconds,
                            double tilt, int32_t partials, double decay, double offset) {
    std::vector<double> v(static_cast<size_t>(frames), 0.0);
    // At most 100 passes through the notes; normally the break at the end of the signal comes
    // first. An empty note list gives silence.
    for (size_t n = 0; n < notes.size() * 100; ++n) {
        const double start = offset + static_cast<double>(n) * noteSeconds;
        const auto first = static_cast<int32_t>(start * kRate);
        if (first >= frames) break;
        const double f0 = Midi(notes[n % notes.size()]);
        // A note may outlast the spacing: with decay 0.5 it rings for 2 s while the next starts
        // after 0.6 s. Overlapping notes are therefore added into v, not assigned.
        const auto length = static_cast<int32_t>(std::min(4.0 * decay, 3.0) * kRate);
        // Each partial's level, 1/h^tilt, once per note rather than per frame.
        std::vector<double> level(static_cast<size_t>(partials) + 1);
        for (int32_t h = 1; h <= partials; ++h) level[static_cast<size_t>(h)] = std::pow(h, -tilt);
        for (int32_t i = 0; i < length && first + i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double s = 0.0;
            for (int32_t h = 1; h <= partials && h * f0 < 12000.0; ++h) {
                // The decay rate grows with h: 1.3 / decay for the first partial, 4 / decay for
                // the tenth, so a note grows duller as it rings.
                s += level[static_cast<size_t>(h)] * std::exp(-t * (1.0 + 0.3 * h) / decay) *
                     std::sin(kTwoPi * h * f0 * t);
            }
            v[static_cast<size_t>(first + i)] += s * std::min(1.0, t / 0.003);
        }
    }
    return v;
}

// Kick, snare and hi-hat, all in the centre, at 100 beats a minute.
std::vector<double> Drums(int32_t frames) {
    std::vector<double> v(static_cast<size_t>(frames), 0.0);
    // Snare and hi-hats draw from this one sequence in turn, so an extra draw anywhere changes all
    // the noise after it.
    Random random{99};
    const double beat = 0.6;
    for (int32_t b = 0; b * beat * kRate < frames; ++b) {
        const auto at = static_cast<int32_t>(b * beat * kRate);
        double phase = 0.0;
        for (int32_t i = 0; i < kRate / 2 && at + i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            if (b % 2 == 0) {
                // The kick falls from 160 Hz towards 50 Hz, so its phase is summed frame by frame.
                phase += (50.0 + 110.0 * std::exp(-t / 0.03)) / kRate;
                v[static_cast<size_t>(at + i)] +=
                    1.0 * std::exp(-t / 0.18) * std::sin(kTwoPi * phase);
            } else {
                const double tone = 0.5 * std::exp(-t / 0.05) * std::sin(kTwoPi * 190.0 * t);
                v[static_cast<size_t>(at + i)] += tone + 0.45 * std::exp(-t / 0.07) * random.Next();
            }
        }
        for (int32_t half = 0; half < 2; ++half) {
            const auto hat = at + static_cast<int32_t>(half * beat / 2 * kRate);
            double previous = 0.0;
            for (int32_t i = 0; i < kRate / 10 && hat + i < frames; ++i) {
                const double noise = random.Next();
                const double t = static_cast<double>(i) / kRate;
                // The difference of successive noise values weakens the low frequencies and leaves
                // a hiss.
                v[static_cast<size_t>(hat + i)] += 0.25 * std::exp(-t / 0.02) * (noise - previous);
                previous = noise;
            }
        }
    }
    return v;
}

// A stereo pad: detuned saw-like voices, different ones in each channel.
Signal Pad(int32_t frames) {
    Signal v(2 * static_cast<size_t>(frames), 0.0);
    const double chords[][3] = {{48, 55, 64}, {53, 60, 69}, {55, 62, 71}, {50, 57, 65}};
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto chord = static_cast<int32_t>(t / 2.4) % 4;
        const double env = 0.6 + 0.4 * std::sin(kTwoPi * 0.3 * t);
        for (int32_t c = 0; c < 2; ++c) {
            double s = 0.0;
            for (double note : chords[chord]) {
                // The channels are detuned in opposite directions, and the right one also has its
                // harmonics shifted in phase, so neither is a scaled copy of the other.
                const double f = Midi(note) * (c == 0 ? 1.003 : 0.997);
                for (int32_t h = 1; h <= 6; ++h) s += std::sin(kTwoPi * h * f * t + c * h) / h;
            }
            v[2 * static_cast<size_t>(i) + static_cast<size_t>(c)] = env * s;
        }
    }
    return v;
}

// A stereo reverberation of a mono signal: per channel four feedback combs of
// different lengths and two all-passes, so that the tails decorrelate.
Signal Reverb(const std::vector<double>& dry, double seconds) {
    const size_t frames = dry.size();
    Signal wet(2 * frames, 0.0);
    const int32_t combs[2][4] = {{1557, 1617, 1491, 1422}, {1277, 1356, 1188, 1116}};
    const int32_t passes[2][2] = {{556, 441}, {579, 341}};
    for (int32_t c = 0; c < 2; ++c) {
        std::vector<double> sum(frames, 0.0);
        for (int32_t delay : combs[c]) {
            // The signal goes round the loop seconds * kRate / delay times in the given time, and
            // these gains multiply to 10^-3. Combs of any length thus fall by 60 dB together.
            const double feedback = std::pow(10.0, -3.0 * delay / (seconds * kRate));
            std::vector<double> line(frames, 0.0);
            for (size_t i = 0; i < frames; ++i) {
                const double back = i >= static_cast<size_t>(delay) ? line[i - delay] : 0.0;
                line[i] = dry[i] + feedback * back;
                // Only the delayed value is passed on, so the dry sound itself is not in the
                // result.
                sum[i] += back;
            }
        }
        for (int32_t delay : passes[c]) {
            std::vector<double> out(frames, 0.0);
            for (size_t i = 0; i < frames; ++i) {
                const size_t d = static_cast<size_t>(delay);
                const double x = i >= d ? sum[i - d] : 0.0;
                const double y = i >= d ? out[i - d] : 0.0;
                // An all-pass: it spreads echoes in time but keeps the level of each frequency.
                // The swap below feeds its output to the next one.
                out[i] = -0.5 * sum[i] + x + 0.5 * y;
            }
            sum.swap(out);
        }
        for (size_t i = 0; i < frames; ++i) wet[2 * i + static_cast<size_t>(c)] = sum[i];
    }
    return wet;
}

double Rms(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum / static_cast<double>(v.size()));
}

// A mono source placed by level, scaled to an RMS per channel.
Signal Panned(const std::vector<double>& mono, double left, double right, double rms) {
    const double g = rms / Rms(mono);
    Signal v(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        v[2 * i] = left * g * mono[i];
        v[2 * i + 1] = right * g * mono[i];
    }
    return v;
}

// Dry on one side, the reverberation on both.
Signal SideWithReverb(const std::vector<double>& mono, int32_t side, double rms) {
    const double g = rms / Rms(mono);
    const Signal wet = Reverb(mono, 1.6);
    // The reverberation, measured over both channels together, sits at a quarter of the dry RMS,
    // about 12 dB below it.
    const double w = 0.25 * rms / Rms(wet);
    Signal v(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        v[2 * i] = (side == 0 ? g * mono[i] : 0.0) + w * wet[2 * i];
        v[2 * i + 1] = (side == 1 ? g * mono[i] : 0.0) + w * wet[2 * i + 1];
    }
    return v;
}

}  // namespace

// The value of combined changes no samples and drops no source; it only sets the last field of the
// two panned ones.
std::vector<VocalSource> VocalMaterial(int32_t frames, bool combined) {
    std::vector<VocalSource> sources;
    sources.push_back({"voice", "voice", Panned(Voice(frames), 1.0, 1.0, 0.1), true});
    sources.push_back(
        {"bass", "centre",
         Panned(Plucked(frames, {33, 33, 40, 38, 36, 36, 43, 38}, 0.6, 1.5, 10, 0.5, 0.0), 1.0, 1.0,
                0.07),
         true});
    sources.push_back({"drums", "centre", Panned(Drums(frames), 1.0, 1.0, 0.06), true});
    sources.push_back(
        {"piano, left, reverb", "side",
         SideWithReverb(Plucked(frames, {60, 64, 67, 72, 62, 65, 69, 74}, 0.3, 1.0, 14, 0.6, 0.05),
                        0, 0.045),
         true});
    sources.push_back(
        {"strings, right, reverb", "side",
         SideWithReverb(Plucked(frames, {67, 71, 74, 72, 69, 65}, 1.2, 1.2, 8, 2.5, 0.1), 1, 0.04),
         true});
    {
        Signal pad = Pad(frames);
        // One gain for both channels keeps the pad's stereo balance.
        const double g = 0.025 / Rms(pad);
        for (double& x : pad) x *= g;
        sources.push_back({"pad, wide stereo", "side", pad, true});
    }
    sources.push_back(
        {"guitar, panned 30 %", "panned",
         Panned(Plucked(frames, {52, 59, 64, 67, 64, 59}, 0.2, 0.8, 16, 0.4, 0.02), 0.9, 0.4, 0.04),
         combined});
    sources.push_back(
        {"flute, panned 15 %", "panned",
         Panned(Plucked(frames, {76, 79, 81, 79, 76, 74}, 0.4, 2.5, 4, 1.5, 0.15), 0.8, 0.6, 0.035),
         combined});
    return sources;
}

double Energy(const Signal& s) {
    double sum = 0.0;
    // Skips kEdgeFrames frames at either end, doubled because samples are interleaved. Adding on
    // the left of the comparison, rather than subtracting from the unsigned size, makes a signal
    // too short for both margins yield 0 instead of wrapping.
    for (size_t i = 2 * kEdgeFrames; i + 2 * kEdgeFrames < s.size(); ++i) sum += s[i] * s[i];
    return sum;
}

// The result has a's length, so b must be at least as long; anything beyond that in b is ignored.
// The same holds for Plus.
Signal Minus(const Signal& a, const Signal& b) {
    Signal d(a.size());
    for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    return d;
}

Signal Plus(const Signal& a, const Signal& b) {
    Signal d(a.size());
    for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] + b[i];
    return d;
}

}  // namespace aswf::test
