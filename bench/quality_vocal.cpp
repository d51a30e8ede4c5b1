// How well the vocal stage removes and keeps a voice, on a mix made here:
// a centred voice-like source with vibrato, a bass and drums in the centre,
// and three side instruments with stereo reverb. Two mono sources panned by
// level alone (30 %: L 0.9, R 0.4; 15 %: L 0.8, R 0.6) are measured each on
// its own over that mix, and each alone.
//
// Each source's figure is the output of a mix minus the output of the same
// mix without that source, through the same settings, against the source
// alone: what the voice's presence does to the band counts as voice left
// over. Both engines go through the public API (16-bit codes); the peers,
// where installed, through their command lines on the same files.
//
// --combined puts both panned sources into the mix as well, so that every
// figure is taken on one denser mix: the material of the first measurements.
//
// usage: aswf_quality_vocal [--seconds S] [--phase-limit RADIANS] [--combined] [--no-peers]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "aswf.h"
#include "vocal/fft_reference.h"
#include "wav_builder.h"

namespace {

// The one sample rate for everything here: the generators divide by it, the analysis turns bins
// into Hz with it, and the files written for the processors carry it in their header.
constexpr int32_t kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

// Interleaved stereo, left then right.
using Signal = std::vector<double>;

// ---- material -----------------------------------------------------------------

// A reproducible uniform value in [-1, 1) from a 64-bit LCG.
struct Random {
    // The state wraps modulo 2^64 by unsigned overflow, which is the modulus the generator wants.
    // The shift keeps the upper 53 bits, as many as a double holds exactly; dividing by 2^52 gives
    // [0, 2), and taking 1 away gives [-1, 1).
    uint64_t state;
    double Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
};

// Note 69 is 440 Hz and twelve steps double the frequency, so 57 gives 220 Hz. Fractions are
// allowed, which is how the vibrato in Voice bends the pitch.
double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A smooth note envelope: attack, hold, release, in seconds.
double Envelope(double t, double length, double attack, double release) {
    // Zero outside [0, length) also keeps the release ramp from going negative. With the voice's
    // values (length 0.54, attack 0.04, release 0.06) the result is 0.5 at t = 0.02, 1 in the
    // middle and 0.5 again at t = 0.51.
    if (t < 0.0 || t >= length) return 0.0;
    const double a = std::min(1.0, t / attack);
    const double r = std::min(1.0, (length - t) / release);
    return a * r;
}

// The voice: a melody of sung notes with vibrato and vowel formants,
// exactly centred.
std::vector<double> Voice(int32_t frames) {
    // Sixteen notes of 0.6 s make a melody of 9.6 s, after which it repeats. The vowel changes
    // with every note and comes round after four.
    const double notes[] = {57, 60, 62, 64, 62, 60, 59, 57, 64, 65, 67, 65, 64, 62, 60, 62};
    const double formants[][3] = {
        {700, 1200, 2600}, {400, 2000, 2600}, {300, 900, 2400}, {500, 1700, 2500}};
    std::vector<double> v(static_cast<size_t>(frames), 0.0);
    const double noteSeconds = 0.6;
    // Phase is counted in cycles and summed sample by sample. Computing it as f0 * t would make it
    // jump whenever vibrato or a new note changes f0.
    double phase = 0.0;
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto index = static_cast<int32_t>(t / noteSeconds);
        const double inNote = t - index * noteSeconds;
        // The note sounds for 0.54 s of its 0.6 s slot, so 60 ms of silence separate the notes.
        const double env = Envelope(inNote, noteSeconds - 0.06, 0.04, 0.06);
        // At most 0.35 of a semitone either way, 5.5 times a second, faded in over the first 0.2 s
        // of each note.
        const double vibrato = 0.35 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, inNote / 0.2);
        const double f0 = Midi(notes[index % 16] + vibrato);
        phase += f0 / kRate;
        // Dropping whole cycles changes nothing in the sines below, because h is an integer, and
        // it keeps the phase small and precise over a long signal.
        phase -= std::floor(phase);
        // This skip comes after the phase update, so the phase runs on through the gaps between
        // notes.
        if (env == 0.0) continue;
        const double* f = formants[index % 4];
        double s = 0.0;
        // Harmonics stop below 9 kHz, far under half the sample rate, so none folds back. A steady
        // 220 Hz note gets 40 of them: the 40th is at 8800 Hz, the 41st would be at 9020 Hz.
        for (int32_t h = 1; h * f0 < 9000.0; ++h) {
            const double hz = h * f0;
            // A 1/h slope is multiplied by a floor of 0.3 plus three bell curves around the
            // formants. A harmonic right at the first formant gets about 3.3 times its 1/h, one
            // far from all three only 0.3 times, so harmonics between the formants stay present
            // but weak.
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
    // The tune repeats up to a hundred times; the break below ends the loop as soon as a note
    // would start past the signal.
    for (size_t n = 0; n < notes.size() * 100; ++n) {
        const double start = offset + static_cast<double>(n) * noteSeconds;
        const auto first = static_cast<int32_t>(start * kRate);
        if (first >= frames) break;
        const double f0 = Midi(notes[n % notes.size()]);
        // A note rings for four decay times, at most 3 s, which is longer than the spacing of the
        // notes. With a decay of 0.5 s it lasts 2 s while a new one starts every 0.6 s, so notes
        // overlap and are added into v, not stored.
        const auto length = static_cast<int32_t>(std::min(4.0 * decay, 3.0) * kRate);
        for (int32_t i = 0; i < length && first + i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double s = 0.0;
            for (int32_t h = 1; h <= partials && h * f0 < 12000.0; ++h) {
                // The decay rate is (1 + 0.3 h) / decay. With a decay of 0.5 s the first partial
                // falls at 2.6 per second and the tenth at 8, so the tone dulls as it rings.
                s += std::pow(h, -tilt) * std::exp(-t * (1.0 + 0.3 * h) / decay) *
                     std::sin(kTwoPi * h * f0 * t);
            }
            // The 3 ms ramp softens the onset so that the start of a note is no hard click.
            v[static_cast<size_t>(first + i)] += s * std::min(1.0, t / 0.003);
        }
    }
    return v;
}

// Kick, snare and hi-hat, all in the centre, at 100 beats a minute.
std::vector<double> Drums(int32_t frames) {
    std::vector<double> v(static_cast<size_t>(frames), 0.0);
    // A fixed seed gives the same drums in every run. Snare and hi-hat draw from this one
    // generator, so changing the order or number of draws changes all the noise that follows.
    Random random{99};
    const double beat = 0.6;
    for (int32_t b = 0; b * beat * kRate < frames; ++b) {
        const auto at = static_cast<int32_t>(b * beat * kRate);
        double phase = 0.0;
        // A hit lasts at most half a second, 22050 frames, which is shorter than the 26460 frames
        // of a beat, so kick and snare never run into each other.
        for (int32_t i = 0; i < kRate / 2 && at + i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            if (b % 2 == 0) {
                // Even beats are the kick. Its pitch slides from 160 Hz down towards 50 Hz, and
                // summing the phase keeps the wave continuous while the frequency moves.
                phase += (50.0 + 110.0 * std::exp(-t / 0.03)) / kRate;
                v[static_cast<size_t>(at + i)] +=
                    1.0 * std::exp(-t / 0.18) * std::sin(kTwoPi * phase);
            } else {
                // Odd beats are the snare: a short 190 Hz tone under noise that dies away a little
                // more slowly.
                const double tone = 0.5 * std::exp(-t / 0.05) * std::sin(kTwoPi * 190.0 * t);
                v[static_cast<size_t>(at + i)] += tone + 0.45 * std::exp(-t / 0.07) * random.Next();
            }
        }
        // Two hi-hats per beat, one on it and one 0.3 s later, are added on top of whatever the
        // kick or snare left there.
        for (int32_t half = 0; half < 2; ++half) {
            const auto hat = at + static_cast<int32_t>(half * beat / 2 * kRate);
            double previous = 0.0;
            for (int32_t i = 0; i < kRate / 10 && hat + i < frames; ++i) {
                const double noise = random.Next();
                const double t = static_cast<double>(i) / kRate;
                // The difference of neighbouring noise values is a simple high-pass, which leaves
                // the bright part of the noise for the hat.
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
        // Each chord holds for 2.4 s, so the four of them come round every 9.6 s.
        const auto chord = static_cast<int32_t>(t / 2.4) % 4;
        // The level swells between 0.2 and 1.0, once in about 3.3 s.
        const double env = 0.6 + 0.4 * std::sin(kTwoPi * 0.3 * t);
        for (int32_t c = 0; c < 2; ++c) {
            double s = 0.0;
            for (double note : chords[chord]) {
                // The left channel is 0.3 % sharp and the right 0.3 % flat. For note 69 that is
                // about 441.3 Hz against 438.7 Hz, so the channels keep drifting in and out of
                // phase and the pad has no fixed place in the stereo image.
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
            // The gain per round trip makes each comb fall by 60 dB in the given time, whatever
            // its length: seconds * kRate / delay trips multiply to 10^-3. For a delay of 1557 and
            // 1.6 s it is about 0.859.
            const double feedback = std::pow(10.0, -3.0 * delay / (seconds * kRate));
            std::vector<double> line(frames, 0.0);
            for (size_t i = 0; i < frames; ++i) {
                const double back = i >= static_cast<size_t>(delay) ? line[i - delay] : 0.0;
                line[i] = dry[i] + feedback * back;
                // Only the delayed value goes into the sum, so the wet signal lacks the direct
                // sound and starts one comb delay late: after 1422 frames on the left, 1116 on the
                // right. SideWithReverb adds the dry part itself.
                sum[i] += back;
            }
        }
        for (int32_t delay : passes[c]) {
            std::vector<double> out(frames, 0.0);
            for (size_t i = 0; i < frames; ++i) {
                const size_t d = static_cast<size_t>(delay);
                const double x = i >= d ? sum[i - d] : 0.0;
                const double y = i >= d ? out[i - d] : 0.0;
                // A Schroeder all-pass with gain 0.5: it smears the echoes in time without
                // colouring the long-term spectrum.
                out[i] = -0.5 * sum[i] + x + 0.5 * y;
            }
            // The output becomes the input of the next pass, which puts the two all-passes in
            // series.
            sum.swap(out);
        }
        for (size_t i = 0; i < frames; ++i) wet[2 * i + static_cast<size_t>(c)] = sum[i];
    }
    return wet;
}

// The mean runs over every value, so for an interleaved signal both channels share one figure. An
// empty vector has no RMS, and a silent one gives 0, which the callers would divide by.
double Rms(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum / static_cast<double>(v.size()));
}

// A mono source placed by level, scaled to an RMS per channel.
Signal Panned(const std::vector<double>& mono, double left, double right, double rms) {
    // The mono source is brought to rms first and the channel levels come on top. With rms 0.04
    // and levels 0.9 and 0.4, the left ends at 0.036 and the right at 0.016.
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
    // The reverberation is set to a quarter of the dry level, about 12 dB below it, measured over
    // both channels together. One gain for both keeps its own balance.
    const double w = 0.25 * rms / Rms(wet);
    Signal v(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        v[2 * i] = (side == 0 ? g * mono[i] : 0.0) + w * wet[2 * i];
        v[2 * i + 1] = (side == 1 ? g * mono[i] : 0.0) + w * wet[2 * i + 1];
    }
    return v;
}

struct Source {
    const char* name;
    const char* kind;  // voice, centre, side, panned
    Signal samples;
    bool inMix;  // false: measured as added to the mix, one at a time
};

// The order of this list matters to main, which takes index 0 as the voice, 1 as the bass and 2 as
// the drums, and expects the 30 % source before the 15 % one. New sources belong after the drums,
// and main has columns for just two panned ones.
std::vector<Source> Material(int32_t frames, bool combined) {
    std::vector<Source> sources;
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
        // The pad is already stereo, so it is scaled as a whole instead of going through Panned.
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

// ---- analysis -----------------------------------------------------------------

// Power spectra of one channel, Hann windows of n frames at a hop of n/4.
struct Spectrogram {
    int32_t n;
    std::vector<std::vector<double>> power;  // [frame][bin]
};

// Windows start at skip and must end at least skip frames before the end; a signal too short for
// that yields no spectra. For 16 s, n = 4096 and a skip of half a second this gives 642 windows.
// Two signals of equal length give windows that match one to one, which the comparisons below rely
// on.
Spectrogram Stft(const Signal& s, int32_t channel, int32_t n, int32_t skip) {
    Spectrogram g{n, {}};
    const size_t frames = s.size() / 2;
    std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    for (size_t start = static_cast<size_t>(skip); start + static_cast<size_t>(n) + skip <= frames;
         start += static_cast<size_t>(n / 4)) {
        // Both arrays are filled anew for each window, because the transform leaves its result in
        // them.
        for (int32_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / n);
            re[static_cast<size_t>(i)] =
                w * s[2 * (start + static_cast<size_t>(i)) + static_cast<size_t>(channel)];
            im[static_cast<size_t>(i)] = 0.0;
        }
        aswf::FftReference(re.data(), im.data(), n, 1);
        std::vector<double> p(static_cast<size_t>(n / 2 + 1));
        // For real input the bins above n/2 mirror those below, so n/2 + 1 values hold everything.
        for (int32_t k = 0; k <= n / 2; ++k)
            p[static_cast<size_t>(k)] = re[k] * re[k] + im[k] * im[k];
        g.power.push_back(std::move(p));
    }
    return g;
}

// For ratios of power or energy, not of amplitude: 0.01 gives -20 dB. A ratio of zero gives minus
// infinity.
double Db(double ratio) { return 10.0 * std::log10(ratio); }

// Frames left out at each end, where blocks meet the file's edges.
constexpr size_t kEdge = kRate / 2;

// The samples are interleaved, so the edge of kEdge frames counts double here. Adding it to i
// instead of subtracting it from the size avoids unsigned wrap-around; a signal of one second or
// less simply sums to 0.
double Energy(const Signal& s) {
    double sum = 0.0;
    for (size_t i = 2 * kEdge; i + 2 * kEdge < s.size(); ++i) sum += s[i] * s[i];
    return sum;
}

// The length follows a, and b must be at least as long. That is why main checks the size of each
// rendered result before it subtracts.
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

// Octave bands centred 250 Hz ... 8 kHz: the change of each, in dB, where
// the source has something (within 40 dB of its loudest band).
std::vector<double> OctaveChanges(const Signal& source, const Signal& kept) {
    const int32_t n = 4096;
    std::vector<double> changes;
    std::vector<double> in(6, 0.0), out(6, 0.0);
    for (int32_t c = 0; c < 2; ++c) {
        const Spectrogram a = Stft(source, c, n, kEdge);
        const Spectrogram b = Stft(kept, c, n, kEdge);
        for (size_t f = 0; f < a.power.size(); ++f) {
            // Starts at bin 1, since the logarithm of 0 Hz has no value.
            for (int32_t k = 1; k <= n / 2; ++k) {
                const double hz = static_cast<double>(k) * kRate / n;
                // Adding 0.5 before the floor rounds to the nearest octave centre on a log scale.
                // Band 0 runs from about 177 to 354 Hz, 1000 Hz lands in band 2, and band 5
                // reaches up to about 11.3 kHz.
                const int32_t band = static_cast<int32_t>(std::floor(std::log2(hz / 250.0) + 0.5));
                if (band < 0 || band > 5) continue;
                in[static_cast<size_t>(band)] += a.power[f][static_cast<size_t>(k)];
                out[static_cast<size_t>(band)] += b.power[f][static_cast<size_t>(k)];
            }
        }
    }
    const double loudest = *std::max_element(in.begin(), in.end());
    for (size_t b = 0; b < in.size(); ++b) {
        // The figures are powers, so 1e-4 is 40 dB. The strict comparison also keeps a zero out of
        // the division. Skipped bands leave no gap, so a position in the result does not tell
        // which band it is; main uses only the largest and the smallest.
        if (in[b] > loudest * 1e-4) changes.push_back(Db(out[b] / in[b]));
    }
    return changes;
}

// The musical-noise figure of one channel: per bin from 150 Hz to 8 kHz the
// kurtosis of the power over time, mu4 / mu2^2 of the power values, of the
// output over that of the input; the geometric mean over the bins.
double KurtosisRatio(const Signal& input, const Signal& output, int32_t channel) {
    const int32_t n = 1024;
    const Spectrogram a = Stft(input, channel, n, kEdge);
    const Spectrogram b = Stft(output, channel, n, kEdge);
    // The moments are taken about zero, without removing the mean. A bin of constant power gives
    // 1; a bin with the same power in one window out of ten gives 0.1 / 0.01 = 10. Isolated blips,
    // heard as musical noise, therefore push the figure up.
    const auto kurtosis = [](const Spectrogram& g, size_t k) {
        double m2 = 0.0, m4 = 0.0;
        for (const auto& p : g.power) {
            const double x2 = p[k] * p[k];
            m2 += x2;
            m4 += x2 * x2;
        }
        const double frames = static_cast<double>(g.power.size());
        m2 /= frames;
        m4 /= frames;
        // A silent bin gives 0 instead of a division by zero, and the test below then leaves it
        // out.
        return m2 > 0.0 ? m4 / (m2 * m2) : 0.0;
    };
    double logSum = 0.0;
    int32_t count = 0;
    for (int32_t k = 0; k <= n / 2; ++k) {
        const double hz = static_cast<double>(k) * kRate / n;
        // Bins are about 43 Hz apart, so this keeps bins 4 to 185, 182 in all.
        if (hz < 150.0 || hz > 8000.0) continue;
        const double kin = kurtosis(a, static_cast<size_t>(k));
        const double kout = kurtosis(b, static_cast<size_t>(k));
        if (kin > 0.0 && kout > 0.0) {
            // Averaging logarithms treats a doubling and a halving as equal and opposite: ratios
            // of 2 and 0.5 average to 1, which means no change.
            logSum += std::log(kout / kin);
            ++count;
        }
    }
    return count > 0 ? std::exp(logSum / count) : 0.0;
}

// Scale-invariant signal-to-distortion ratio of an estimate of a target.
double SiSdr(const Signal& estimate, const Signal& target) {
    double dot = 0.0, norm = 0.0;
    for (size_t i = 2 * kEdge; i + 2 * kEdge < target.size(); ++i) {
        dot += estimate[i] * target[i];
        norm += target[i] * target[i];
    }
    // The least-squares gain that fits the target to the estimate, one for both channels. What it
    // explains counts as signal and the remainder as error, so an estimate that is merely louder
    // or quieter scores the same.
    const double alpha = dot / norm;
    double signal = 0.0, error = 0.0;
    for (size_t i = 2 * kEdge; i + 2 * kEdge < target.size(); ++i) {
        const double t = alpha * target[i];
        signal += t * t;
        error += (estimate[i] - t) * (estimate[i] - t);
    }
    return Db(signal / error);
}

// ---- processors ---------------------------------------------------------------

// Reads a RIFF/WAVE file of 16-bit integer or 32-bit float samples.
bool ReadWav(const std::string& path, Signal& out) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as empty and fails the size check below.
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
    // Values are put together byte by byte as little-endian, so the host's byte order plays no
    // part.
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
    const auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    uint32_t tag = 0, channels = 0, bits = 0;
    // Walks the chunks after the 12-byte RIFF header and passes over unknown ones. The format
    // chunk has to come before the data; otherwise channels is still 0 and the file is refused.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(&b[at], "fmt ", 4) == 0) {
            tag = u16(body);
            channels = u16(body + 2);
            bits = u16(body + 14);
            // The extensible format keeps the real sample type in the first two bytes of its
            // subformat field, 24 bytes into the chunk.
            if (tag == 0xFFFE) tag = u16(body + 24);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            if (channels != 2) return false;
            // A data size larger than the file is cut to the bytes really there.
            const size_t bytes = std::min<size_t>(size, b.size() - body);
            out.clear();
            if (tag == 1 && bits == 16) {
                for (size_t i = 0; i + 2 <= bytes; i += 2)
                    out.push_back(static_cast<int16_t>(u16(body + i)) / 32767.0);
            } else if (tag == 3 && bits == 32) {
                for (size_t i = 0; i + 4 <= bytes; i += 4) {
                    const uint32_t v = u32(body + i);
                    float x;
                    std::memcpy(&x, &v, 4);
                    out.push_back(x);
                }
            } else {
                return false;
            }
            return true;
        }
        // Chunks are padded to an even length and the size field leaves the pad byte out, so an
        // odd size needs one more.
        at = body + size + (size & 1);
    }
    return false;
}

// An entry with a quality of 0 or more is rendered through the library; -1 selects the command, in
// which IN and OUT must each appear, since Render replaces the first of each.
struct Processor {
    std::string name;
    int32_t quality;      // -1: an external command
    std::string command;  // with IN and OUT for the files
};

// Renders one file into interleaved doubles. The calls below pass mode 1 for cancelling and 2 for
// extracting. Mode and phase limit reach only the library: a command has its job written into it,
// which is why main keeps separate lists for the two tasks.
bool Render(const Processor& p, int32_t mode, double phaseLimit, const std::string& in,
            const std::string& out, Signal& result) {
    if (p.quality >= 0) {
        AswfHandle h = nullptr;
        if (AswfInit(&h, in.c_str()) != ASWF_OK) {
            AswfExit(h);
            return false;
        }
        int32_t frames = 0;
        AswfGetFormat(h, nullptr, nullptr, nullptr, nullptr, &frames);
        // Quality and vocal settings are in place before the first block is fetched, so the whole
        // file is rendered with them.
        AswfSetQuality(h, p.quality);
        AswfSetVcut(h, mode, 150.0, 14000.0, phaseLimit);
        std::vector<int16_t> codes(2 * static_cast<size_t>(frames));
        // Reads in blocks of 4096 frames; the last is cut to what remains, so the buffer is never
        // overrun.
        for (int32_t pos = 0; pos < frames; pos += 4096) {
            AswfGetData(h, codes.data() + 2 * static_cast<size_t>(pos), pos,
                        std::min(4096, frames - pos), 16, 2);
        }
        AswfExit(h);
        result.resize(codes.size());
        for (size_t i = 0; i < codes.size(); ++i) result[i] = codes[i] / 32767.0;
        return true;
    }
    std::string command = p.command;
    // The single quotes keep a path with spaces as one shell word.
    command.replace(command.find("IN"), 2, "'" + in + "'");
    command.replace(command.find("OUT"), 3, "'" + out + "'");
    // The tool's own output is discarded so that only the tables reach stdout. A non-zero exit
    // status counts as failure.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
    return ReadWav(out, result);
}

// Asks the shell whether the tool can be found, without running it.
bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Fixed(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 16.0;
    // 20 degrees in radians.
    double limit = 0.3490658503988659;
    bool peers = true;
    bool combined = false;
    bool exact = true;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails this test and ends in the usage message.
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--phase-limit") == 0 && i + 1 < argc) {
            limit = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--combined") == 0) {
            combined = true;
        } else if (std::strcmp(argv[i], "--no-peers") == 0) {
            peers = false;
        } else if (std::strcmp(argv[i], "--high-only") == 0) {
            // Drops the exact engine and the peers as well, leaving a single row in each table.
            peers = false;
            exact = false;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--phase-limit RADIANS] [--combined] "
                         "[--no-peers | --high-only]\n",
                         argv[0]);
            return 2;
        }
    }
    const auto frames = static_cast<int32_t>(seconds * kRate);
    const std::vector<Source> sources = Material(frames, combined);
    Signal mix(2 * static_cast<size_t>(frames), 0.0);
    for (const Source& s : sources) {
        if (s.inMix) mix = Plus(mix, s.samples);
    }
    double peak = 0.0;
    for (double x : mix) peak = std::max(peak, std::fabs(x));
    // Progress and details go to stderr, so stdout can be redirected as a plain Markdown document.
    std::fprintf(stderr, "mix peak %.3f\n", peak);

    aswf::test::TempDir dir;
    const auto write = [&](const std::string& name, const Signal& s) {
        // Format tag 3 is IEEE float, here with two channels and 32 bits.
        return dir.Write(name, aswf::test::MakeWav({3, 2, kRate, 32}, s));
    };
    // The files are float, as the peers read them; what they hold is the
    // float rounding of these doubles, which is what every figure compares.
    // Beside each source, the mix it is not in: the mix without it, or for
    // a source measured over the mix, the mix with it.
    std::vector<std::string> other, alone;
    const std::string mixPath = write("mix.wav", mix);
    for (size_t s = 0; s < sources.size(); ++s) {
        const Source& source = sources[s];
        const std::string name = std::to_string(s) + ".wav";
        other.push_back(write(
            "other" + name, source.inMix ? Minus(mix, source.samples) : Plus(mix, source.samples)));
        alone.push_back(write("alone" + name, source.samples));
    }

    std::vector<Processor> cancel = {{"aswf exact", ASWF_QUALITY_EXACT, ""},
                                     {"aswf high", ASWF_QUALITY_HIGH, ""}};
    // Relies on the exact engine being the first entry, and has to come before the copy into
    // extract so that both tables lose it.
    if (!exact) cancel.erase(cancel.begin());
    std::vector<Processor> extract = cancel;
    if (peers && Have("sox")) {
        cancel.push_back({"sox oops", -1, "sox IN -e floating-point -b 32 OUT oops"});
    }
    if (peers && Have("ffmpeg")) {
        const std::string ff = "ffmpeg -nostdin -y -i IN -c:a pcm_f32le -af ";
        // The inner quotes are needed because the shell would otherwise take the bars in the
        // filter for pipes.
        cancel.push_back({"ffmpeg pan (L-R)", -1, ff + "'pan=stereo|c0=c0-c1|c1=c1-c0' OUT"});
        cancel.push_back(
            {"ffmpeg stereotools mlev=1/64", -1, ff + "stereotools=mlev=0.015625 OUT"});
        extract.push_back(
            {"ffmpeg pan (mid)", -1, ff + "'pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1' OUT"});
        extract.push_back(
            {"ffmpeg stereotools slev=1/64", -1, ff + "stereotools=slev=0.015625 OUT"});
    }

    std::printf("## Vocal cancel (150-14000 Hz, limit %.1f degrees), %.0f s of 44.1 kHz stereo\n\n",
                limit * 57.29577951308232, seconds);
    std::printf("%s\n\n", combined ? "Every source in one mix."
                                   : "The panned sources each over the mix, not in it.");
    std::printf("| processor | voice dB | panned 30 %% dB | panned 15 %% dB |");
    std::printf(" sides dB (worst) | sides octave spread dB (worst) | bass dB | drums dB |");
    std::printf(" musical noise | panned 30 %% alone dB | panned 15 %% alone dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Processor& p : cancel) {
        Signal out;
        // The render of the full mix is the reference for every figure in the row, so without it
        // the processor gets a failure row and the next one is tried.
        if (!Render(p, 1, limit, mixPath, dir.Path("out.wav"), out) || out.size() != mix.size()) {
            std::printf("| %s | failed |\n", p.name.c_str());
            continue;
        }
        std::string voice, panned30, panned15, bass, drums, alone30, alone15;
        double sideWorst = 0.0, spreadWorst = 0.0;
        for (size_t s = 0; s < sources.size(); ++s) {
            Signal rest;
            // A source whose render fails is passed over: its cell stays empty and the others are
            // still measured.
            if (!Render(p, 1, limit, other[s], dir.Path("out.wav"), rest) ||
                rest.size() != mix.size())
                continue;
            // The subtraction is ordered so that the source comes out with its own sign: the
            // render with it minus the render without it. For a source not in the mix, the render
            // with it is rest, hence the swap.
            const Signal kept = sources[s].inMix ? Minus(out, rest) : Minus(rest, out);
            // 0 dB means the source came through at full level, and a tenth of its amplitude is
            // -20 dB. Low is good for the voice, near 0 is good for the side instruments.
            const double change = Db(Energy(kept) / Energy(sources[s].samples));
            const std::string kind = sources[s].kind;
            Signal single;
            if (kind == "panned" && Render(p, 1, limit, alone[s], dir.Path("out.wav"), single) &&
                single.size() == mix.size()) {
                // The first panned source measured fills the 30 % column and the second the 15 %
                // column, as the list orders them.
                const std::string level = Fixed(Db(Energy(single) / Energy(sources[s].samples)), 1);
                (alone30.empty() ? alone30 : alone15) = level;
            }
            if (kind == "voice") voice = Fixed(change, 1);
            // Bass and drums share the kind "centre", so they are told apart by their index.
            if (s == 1) bass = Fixed(change, 1);
            if (s == 2) drums = Fixed(change, 1);
            if (kind == "panned" && panned30.empty()) {
                panned30 = Fixed(change, 1);
            } else if (kind == "panned") {
                panned15 = Fixed(change, 1);
            }
            if (kind == "side") {
                // The worst is judged by size but kept with its sign: of +0.5 and -0.8 dB, -0.8 is
                // reported.
                if (std::fabs(change) > std::fabs(sideWorst)) sideWorst = change;
                const auto bands = OctaveChanges(sources[s].samples, kept);
                // Largest change minus smallest. A plain gain moves all bands alike and gives 0,
                // so this shows only a change of tone.
                const double spread = *std::max_element(bands.begin(), bands.end()) -
                                      *std::min_element(bands.begin(), bands.end());
                spreadWorst = std::max(spreadWorst, spread);
                std::fprintf(stderr, "%s: %s %+.2f dB, spread %.2f dB\n", p.name.c_str(),
                             sources[s].name, change, spread);
            }
        }
        // The worse of the two channels; 1 means that the processing left the peakiness of the mix
        // as it was.
        const double noise = std::max(KurtosisRatio(mix, out, 0), KurtosisRatio(mix, out, 1));
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", p.name.c_str(),
                    voice.c_str(), panned30.c_str(), panned15.c_str(), Fixed(sideWorst, 2).c_str(),
                    Fixed(spreadWorst, 2).c_str(), bass.c_str(), drums.c_str(),
                    Fixed(noise, 3).c_str(), alone30.c_str(), alone15.c_str());
        // A full row takes eleven renders, so it is pushed out at once and does not wait in a
        // buffer.
        std::fflush(stdout);
    }

    std::printf("\n## Vocal extract\n\n| processor | SI-SDR against the voice, dB |\n|---|---|\n");
    for (const Processor& p : extract) {
        Signal out;
        if (!Render(p, 2, limit, mixPath, dir.Path("out.wav"), out) || out.size() != mix.size()) {
            std::printf("| %s | failed |\n", p.name.c_str());
            continue;
        }
        // Index 0 is the voice, the same in both channels, so an estimate that leaves it in the
        // centre with little else scores high.
        std::printf("| %s | %s |\n", p.name.c_str(),
                    Fixed(SiSdr(out, sources[0].samples), 2).c_str());
    }
    return 0;
}
