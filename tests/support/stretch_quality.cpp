/*
 * Synthesizes test signals whose hit times and pitches are known from their formulas, and measures
 * how well a render at another tempo or pitch keeps them. The generators fill a Material with
 * interleaved stereo samples and, where there are drums, the frame of each hit; the measurements
 * work on mono, which MonoOf makes. MeasureHits runs MeasureHit on both input and render around
 * each recorded hit, so that the input's own figures serve as the reference. The length, tone and
 * sweep measurements need no input signal, only the numbers it was made from. Noise comes from
 * fixed seeds, so a signal repeats from run to run.
 */
#include "stretch_quality.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace aswf::test {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A small deterministic generator, the same on every platform.
struct Lcg {
    uint64_t state;
    double Next() {  // uniform in [-1, 1)
        // Unsigned arithmetic wraps modulo 2^64, which is part of the generator and well defined.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the top 53 bits, which a double holds exactly. Dividing by 2^52 gives
        // [0, 2), and subtracting 1 centres it: a shifted value of 2^52 becomes 0.
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
};

// One drum-like hit, added into mono at frame `at` with the given gain.
// Every hit is gated out between 110 and 170 ms, so that before the next
// one only the noise floor sounds.
void AddHit(std::vector<double>& mono, int32_t rate, int64_t at, int type, double gain,
            uint64_t seed) {
    Lcg noise{seed};
    double lowpassed = 0.0, lowpassed2 = 0.0;
    double phase = 0.0;
    const auto frames = static_cast<int64_t>(0.17 * rate);
    for (int64_t i = 0; i < frames && at + i < static_cast<int64_t>(mono.size()); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Both noise draws of a frame happen for every type, so the noise of a seed does not
        // depend on the type of hit.
        const double n = noise.Next();
        lowpassed += 0.5 * (n - lowpassed);
        lowpassed2 += 0.5 * (noise.Next() - lowpassed2);
        const double attack = std::min(1.0, t / 0.0005);
        double x = 0.0;
        switch (type) {
            case 0: {  // kick: a falling tone and a click
                // The frequency falls from 140 Hz towards 50 Hz, so the phase is summed step by
                // step. Multiplying the current frequency by t would give a different pitch, as it
                // would apply today's frequency to all the time before it.
                phase += kTwoPi * (50.0 + 90.0 * std::exp(-t / 0.012)) / rate;
                x = std::sin(phase) * attack * std::exp(-t / 0.05) +
                    0.4 * n * std::exp(-t / 0.0015);
                break;
            }
            case 1:    // snare and a second stroke 28 ms later
            case 3: {  // snare whose body flares up again at 62 ms
                x = (1.6 * lowpassed * std::exp(-t / 0.035) +
                     0.5 * std::sin(kTwoPi * 190.0 * t) * std::exp(-t / 0.025)) *
                    attack;
                // Measured from the start of the hit: type 1 sounds again at 40 ms with strength
                // 2, type 3 at 62 ms with strength 1. The second burst uses its own filtered
                // noise, so it is no copy of the first.
                const double again = type == 1 ? 0.040 : 0.062;
                const double strength = type == 1 ? 2.0 : 1.0;
                if (t >= again) {
                    const double u = t - again;
                    x += strength * lowpassed2 * std::min(1.0, u / 0.0005) * std::exp(-u / 0.03);
                }
                break;
            }
            // DrumHits reaches this with type 2. The tone glides linearly from 110 Hz down to 76
            // Hz at 170 ms.
            default: {  // tom
                phase += kTwoPi * (110.0 - 200.0 * t) / rate;
                x = std::sin(phase) * std::min(1.0, t / 0.001) * std::exp(-t / 0.05);
                break;
            }
        }
        // Half a cosine from 1 at 110 ms through 0.5 at 140 ms to 0 at 170 ms, where the loop
        // ends, so the cut makes no click that could pass for an attack.
        const double gate = t < 0.11 ? 1.0 : 0.5 + 0.5 * std::cos(kTwoPi * (t - 0.11) / 0.12);
        mono[static_cast<size_t>(at + i)] += gain * gate * x;
    }
}

std::vector<double> Stereo(const std::vector<double>& left, const std::vector<double>& right) {
    std::vector<double> out(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return out;
}

// Cumulative sums of squares, for mean powers over any range.
struct Powers {
    std::vector<double> sums;
    explicit Powers(const std::vector<double>& x) : sums(x.size() + 1, 0.0) {
        for (size_t i = 0; i < x.size(); ++i) sums[i + 1] = sums[i] + x[i] * x[i];
    }
    // The range is half-open. Clamping comes before the division, so a window that hangs over an
    // edge is averaged over the samples it really covers, and one wholly outside gives 0.
    double Mean(int64_t from, int64_t to) const {
        const auto n = static_cast<int64_t>(sums.size()) - 1;
        from = std::clamp<int64_t>(from, 0, n);
        to = std::clamp<int64_t>(to, 0, n);
        if (to <= from) return 0.0;
        return std::max(0.0, sums[static_cast<size_t>(to)] - sums[static_cast<size_t>(from)]) /
               static_cast<double>(to - from);
    }
};

}  // namespace

// Type, level and time offset cycle at different rates. Types change with each hit and levels
// after every four, so each type occurs at each level within 16 hits. The added offsets keep the
// hits off a regular grid.
Material DrumHits(int32_t sampleRate, double spacingSeconds, int32_t hits) {
    static constexpr double kPhaseMs[] = {0, 7, 13, 19, 23, 29, 31, 37};
    static constexpr double kLevelDb[] = {0.0, -6.0, 1.5, -1.5};
    Material m;
    m.name = "drums " + std::to_string(static_cast<int>(spacingSeconds * 1000 + 0.5)) + " ms";
    m.sampleRate = sampleRate;
    m.spacingSeconds = spacingSeconds;
    const double lead = 0.1;
    // One spacing more than there are hits leaves room for the last one to ring out: 8 hits at 0.5
    // s give 0.1 + 4.5 = 4.6 s.
    const auto frames = static_cast<int64_t>((lead + spacingSeconds * (hits + 1)) * sampleRate);
    std::vector<double> left(static_cast<size_t>(frames)), right(left.size());
    Lcg floorNoise{7};
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.003 * floorNoise.Next();
        right[i] = 0.003 * floorNoise.Next();
    }
    std::vector<double> hitsOnly(left.size(), 0.0);
    for (int32_t k = 0; k < hits; ++k) {
        // Steps of 3 through 8 offsets visit all of them before repeating: 0, 19, 31, 7, 23, 37,
        // 13, 29 ms. Hit 1 at a spacing of 0.5 s lands at 0.1 + 0.5 + 0.019 = 0.619 s. An offset
        // can be up to 29 ms smaller than the one before, so the spacing must be larger than that
        // for the hits to stay in order.
        const double at = lead + k * spacingSeconds + kPhaseMs[(3 * k) % 8] / 1000.0;
        const auto frame = static_cast<int64_t>(at * sampleRate);
        // A level of -6 dB turns the base gain of 0.5 into about 0.25.
        const double gain = 0.5 * std::pow(10.0, kLevelDb[(k / 4) % 4] / 20.0);
        AddHit(hitsOnly, sampleRate, frame, k % 4, gain, 1000 + static_cast<uint64_t>(k));
        // Frames, not indices into the interleaved samples.
        m.hitFrames.push_back(frame);
    }
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] += hitsOnly[i];
        right[i] += 0.9 * hitsOnly[i];
    }
    m.samples = Stereo(left, right);
    return m;
}

Material HeldTone(int32_t sampleRate, double seconds) {
    Material m;
    m.name = "held tone";
    m.sampleRate = sampleRate;
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    std::vector<double> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double x = 0.0;
        for (int h = 1; h <= 4; ++h) x += std::sin(kTwoPi * 440.0 * h * t) / (h * h);
        // The four partials add up to at most 1 + 1/4 + 1/9 + 1/16, about 1.42, so the tone stays
        // below 0.57. The 10 ms ramp avoids a click at the start.
        x *= 0.4 * std::min(1.0, t / 0.01);
        left[i] = x;
        right[i] = x;
    }
    m.samples = Stereo(left, right);
    return m;
}

Material Sweep(int32_t sampleRate, double seconds) {
    Material m;
    m.name = "sweep";
    m.sampleRate = sampleRate;
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    std::vector<double> left(frames);
    // The growth rate that takes the sweep from the low to the high frequency in exactly the given
    // seconds. SweepOffFrequencyDb derives the same rate from its arguments, so the two formulas
    // must change together.
    const double k = std::log(kSweepHighHz / kSweepLowHz) / seconds;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Phase of f(t) = low * e^(k t), integrated.
        const double phase = kTwoPi * kSweepLowHz * (std::exp(k * t) - 1.0) / k;
        left[i] = 0.5 * std::sin(phase) * std::min(1.0, t / 0.01);
    }
    m.samples = Stereo(left, left);
    return m;
}

Material MusicMix(int32_t sampleRate, double seconds) {
    Material m;
    m.name = "music mix";
    m.sampleRate = sampleRate;
    m.spacingSeconds = 0.5;
    const auto frames = static_cast<int64_t>(seconds * sampleRate);
    const double melody[] = {440.0,  523.25, 587.33, 659.25, 783.99, 880.0, 783.99, 659.25,
                             587.33, 523.25, 440.0,  392.0,  329.63, 392.0, 440.0,  523.25};
    const double bass[] = {110.0, 110.0, 146.83, 130.81, 98.0, 98.0, 130.81, 146.83};
    std::vector<double> left(static_cast<size_t>(frames)), right(left.size());
    Lcg noise{2024};
    // Melody notes last a quarter of a second and bass notes twice that, so 16 melody notes and 8
    // bass notes both fill 4 s, after which the pattern repeats.
    const int32_t noteFrames = sampleRate / 4;
    for (int64_t i = 0; i < frames; ++i) {
        const auto note = static_cast<int32_t>(i / noteFrames);
        const double t = static_cast<double>(i % noteFrames) / sampleRate;
        const double tb = static_cast<double>(i % (2 * noteFrames)) / sampleRate;
        double mel = 0.0, bas = 0.0;
        for (int h = 1; h <= 4; ++h) {
            mel += std::sin(kTwoPi * melody[note % 16] * h * t) / h;
            bas += std::sin(kTwoPi * bass[(note / 2) % 8] * h * tb) / (h * h);
        }
        // The envelope restarts from 0 with every note, which hides the jump in phase where t
        // returns to 0.
        mel *= 0.2 * std::exp(-6.0 * t) * std::min(1.0, t / 0.002);
        bas *= 0.25 * std::exp(-2.0 * tb) * std::min(1.0, tb / 0.002);
        left[static_cast<size_t>(i)] = 0.7 * mel + 0.5 * bas + 0.003 * noise.Next();
        right[static_cast<size_t>(i)] = 0.4 * mel + 0.6 * bas + 0.003 * noise.Next();
    }
    std::vector<double> drums(left.size(), 0.0), hats(left.size(), 0.0);
    // Stops early enough that the last hit, 170 ms long, fits whole: for 2 s the beats are at 0,
    // 0.5, 1.0 and 1.5 s.
    for (int32_t beat = 0; beat * 0.5 < seconds - 0.3; ++beat) {
        const auto frame = static_cast<int64_t>(beat * 0.5 * sampleRate);
        AddHit(drums, sampleRate, frame, beat % 2 == 0 ? 0 : 1, 0.35,
               500 + static_cast<uint64_t>(beat));
        m.hitFrames.push_back(frame);
    }
    for (int64_t i = 0; i < frames; ++i) {
        // Hi-hat on the eighths: short noise.
        const int64_t eighth = static_cast<int64_t>(0.25 * sampleRate);
        const double t = static_cast<double>(i % eighth) / sampleRate;
        // The hats go on drawing from the generator of the noise floor, so the order of these
        // loops is part of the signal. They are not entered in hitFrames.
        hats[static_cast<size_t>(i)] = 0.06 * noise.Next() * std::exp(-t / 0.01);
    }
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] += drums[i] + 0.7 * hats[i];
        right[i] += drums[i] + hats[i];
    }
    m.samples = Stereo(left, right);
    return m;
}

std::vector<double> MonoOf(const std::vector<double>& stereo) {
    std::vector<double> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

// Finds the loudest point near the expected time, walks back to the onset, then measures rise,
// level before the onset and any second attack from there. Without a clear peak the shape returns
// as constructed, with none of its figures set here.
HitShape MeasureHit(const std::vector<double>& mono, int32_t sampleRate, double expectedSeconds,
                    double windowSeconds, double laterSeconds) {
    HitShape shape;
    const Powers powers(mono);
    const auto ms = [&](double millis) {
        return static_cast<int64_t>(millis * sampleRate / 1000.0);
    };
    const int64_t half = ms(0.5);
    // RMS over about 1 ms centred on i, short enough to place an onset yet steadier than single
    // samples.
    const auto level = [&](int64_t i) { return std::sqrt(powers.Mean(i - half, i + half + 1)); };
    const auto n = static_cast<int64_t>(mono.size());
    const auto centre = static_cast<int64_t>(expectedSeconds * sampleRate);
    const int64_t lo = std::max<int64_t>(0, centre - ms(windowSeconds * 1000.0));
    const int64_t hi = std::min<int64_t>(n, centre + ms(windowSeconds * 1000.0));
    int64_t peakAt = -1;
    double peak = 0.0;
    for (int64_t i = lo; i < hi; ++i) {
        const double e = level(i);
        if (e > peak) {
            peak = e;
            peakAt = i;
        }
    }
    if (peakAt < 0 || peak < 1e-3) return shape;
    // Walking back from the peak stops at the nearest frame below a tenth of it. If the level
    // never falls that low inside the window, the onset is the start of the window.
    int64_t onset = lo;
    for (int64_t i = peakAt; i >= lo; --i) {
        if (level(i) < 0.1 * peak) {
            onset = i + 1;
            break;
        }
    }
    // The attack's own peak is the largest level in its first 10 ms: a
    // second stroke may be louder than the first.
    double attackPeak = 0.0;
    for (int64_t i = onset; i < std::min(n, onset + ms(10)); ++i)
        attackPeak = std::max(attackPeak, level(i));
    int64_t top = onset;
    while (top < n && level(top) < 0.9 * attackPeak) ++top;
    shape.found = true;
    shape.onsetSeconds = static_cast<double>(onset) / sampleRate;
    shape.riseMs = static_cast<double>(top - onset) * 1000.0 / sampleRate;
    // The window before the onset ends 1 ms early, so that the foot of the attack, still under the
    // 10 % threshold, is not taken for sound ahead of the hit.
    const double before = powers.Mean(onset - ms(31), onset - ms(1));
    const double after = powers.Mean(onset, onset + ms(30));
    // Power before the hit relative to the hit, so lower is cleaner: 1e-5 before and 1e-2 after
    // give -30 dB. The floors keep digital silence out of the logarithm.
    shape.preDb = 10.0 * std::log10(std::max(before, 1e-30) / std::max(after, 1e-30));
    const int64_t step = std::max<int64_t>(1, ms(0.25));
    const int64_t last = std::min<int64_t>(n, onset + ms(laterSeconds * 1000.0));
    // Starting 3 ms past the top puts at least that much of the attack into the earlier window.
    // For a steady sound of power P it then holds about 0.3 P or more against P, a ratio below 4,
    // so the first attack does not count as a second one.
    for (int64_t i = top + ms(3); i < last; i += step) {
        // Windows of 10 ms, half a period of 50 Hz: a bass tone's ripple
        // is no rise.
        const double next = powers.Mean(i, i + ms(10));
        const double prev = powers.Mean(i - ms(10), i);
        // A rise of 6 dB in power that also reaches a tenth of the attack's level. The second
        // condition rejects silence, where 0 >= 4 * 0 would hold, and small swings in the noise
        // floor.
        if (next >= 4.0 * prev && next >= 0.01 * attackPeak * attackPeak) {
            shape.secondAttack = true;
            break;
        }
    }
    return shape;
}

// Times in the render are those of the input divided by tempo, search window included: a hit at
// 0.6 s is expected at 0.3 s for tempo 2. The tempo must be above 0.
HitFigures MeasureHits(const Material& input, const std::vector<double>& renderMono, double tempo) {
    HitFigures f;
    const std::vector<double> in = MonoOf(input.samples);
    const double rate = input.sampleRate;
    const double spacing = input.spacingSeconds;
    // A hit is looked for within a third of the spacing (at most 100 ms), and
    // its second attack until 30 ms before the next hit.
    const double window = std::min(0.1, spacing / 3.0);
    int32_t second = 0, inputSecond = 0;
    for (size_t k = 0; k < input.hitFrames.size(); ++k) {
        const double at = static_cast<double>(input.hitFrames[k]) / rate;
        const double next = k + 1 < input.hitFrames.size()
                                ? static_cast<double>(input.hitFrames[k + 1]) / rate
                                : at + spacing;
        const double later = next - at - 0.03;
        const HitShape own = MeasureHit(in, input.sampleRate, at, window, later);
        const HitShape got =
            MeasureHit(renderMono, input.sampleRate, at / tempo, window / tempo, later / tempo);
        ++f.hits;
        // A hit that cannot be found in the input gives no reference, so it is not held against
        // the render, though it still counts in hits and thus in both shares.
        if (!own.found) continue;
        f.inputWorstPreDb = std::max(f.inputWorstPreDb, own.preDb);
        if (own.secondAttack) ++inputSecond;
        if (!got.found) {
            ++f.missing;
            continue;
        }
        f.worstPreDb = std::max(f.worstPreDb, got.preDb);
        // The rise times are compared without dividing by tempo: an attack is expected to keep its
        // own length whatever the tempo.
        f.worstRiseExcessMs = std::max(f.worstRiseExcessMs, got.riseMs - own.riseMs);
        // The reference is the onset measured in the input, not the recorded frame, so the delay
        // between a hit's start and its detected onset does not count in full as an error.
        f.worstTimingMs = std::max(f.worstTimingMs,
                                   std::fabs(got.onsetSeconds - own.onsetSeconds / tempo) * 1000.0);
        if (got.secondAttack) ++second;
    }
    if (f.hits > 0) {
        f.secondShare = static_cast<double>(second) / f.hits;
        f.inputSecondShare = static_cast<double>(inputSecond) / f.hits;
    }
    return f;
}

// Positive when the render is too long. Trailing samples below floor do not count as length: 48000
// frames at tempo 2 should give 24000, and a last audible sample at 24048 frames means +1 ms at 48
// kHz. A render wholly below floor gives minus the full expected length.
double LengthErrorMs(const std::vector<double>& renderMono, int32_t sampleRate, int64_t frames,
                     double tempo, double floor) {
    auto end = static_cast<int64_t>(renderMono.size());
    while (end > 0 && std::fabs(renderMono[static_cast<size_t>(end - 1)]) < floor) --end;
    return (static_cast<double>(end) - static_cast<double>(frames) / tempo) * 1000.0 / sampleRate;
}

// Needs at least about 0.7 s of signal, since the later window ends 0.35 s after the middle and
// nothing checks the indices.
double ToneHz(const std::vector<double>& mono, int32_t sampleRate, double nominalHz) {
    // The phase of the nominal frequency over two Hann windows of 0.1 s,
    // 0.5 s apart around the middle; the advance beyond the nominal one
    // (less than half a turn for errors below 1 Hz) is the difference.
    const auto window = static_cast<int32_t>(0.1 * sampleRate);
    const auto apart = static_cast<int32_t>(0.5 * sampleRate);
    const auto middle = static_cast<int64_t>(mono.size() / 2);
    const auto phaseAt = [&](int64_t from) {
        double re = 0.0, im = 0.0;
        for (int32_t i = 0; i < window; ++i) {
            const double w = 0.5 - 0.5 * std::cos(kTwoPi * (i + 0.5) / window);
            // The angle counts from frame 0 of the signal, not of the window, so a tone exactly at
            // the nominal frequency shows the same phase in both windows.
            const double angle = kTwoPi * nominalHz * static_cast<double>(from + i) / sampleRate;
            re += w * mono[static_cast<size_t>(from + i)] * std::cos(angle);
            im -= w * mono[static_cast<size_t>(from + i)] * std::sin(angle);
        }
        return std::atan2(im, re);
    };
    // The difference of two atan2 results can be off by a full turn, which the loops below remove.
    // A tone 0.2 Hz sharp advances 0.2 * 0.5 = 0.1 turn, and dividing by the 0.5 s gives back 0.2
    // Hz.
    double advance = phaseAt(middle + apart / 2) - phaseAt(middle - apart / 2);
    while (advance > kTwoPi / 2) advance -= kTwoPi;
    while (advance < -kTwoPi / 2) advance += kTwoPi;
    return nominalHz + advance / (kTwoPi * static_cast<double>(apart) / sampleRate);
}

double SweepOffFrequencyDb(const std::vector<double>& renderMono, int32_t sampleRate,
                           double sweepSeconds, double tempo, double pitch) {
    // Hann frames of about 46 ms, every 23 ms; the band is 8 % of the
    // expected frequency or 4 bins, whichever is wider, either side.
    const int32_t size = 2048 * std::max(1, sampleRate / 44100);
    const int32_t hop = size / 2;
    const double k = std::log(kSweepHighHz / kSweepLowHz) / sweepSeconds;
    std::vector<double> w(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i)
        w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(kTwoPi * (i + 0.5) / size);
    double off = 0.0, all = 0.0;
    const double outSeconds = sweepSeconds / tempo;
    for (int64_t from = 0; from + size <= static_cast<int64_t>(renderMono.size()); from += hop) {
        const double centre = (static_cast<double>(from) + size / 2.0) / sampleRate;
        // Frames away from the two ends, where the sweep starts and stops.
        if (centre < 0.1 / tempo || centre > outSeconds - 0.1 / tempo) continue;
        // Multiplying by tempo maps the time in the render back to the time in the sweep, and
        // pitch scales the frequency found there.
        const double hz = pitch * kSweepLowHz * std::exp(k * centre * tempo);
        double total = 0.0;
        for (int32_t i = 0; i < size; ++i) {
            const double x = renderMono[static_cast<size_t>(from + i)] * w[static_cast<size_t>(i)];
            total += x * x;
        }
        total *= static_cast<double>(size);  // Parseval, over all bins
        const double binHz = static_cast<double>(sampleRate) / size;
        // At 48 kHz a bin is 23.4 Hz wide, so 4 bins are 93.75 Hz and the 8 % takes over above
        // about 1172 Hz.
        const double band = std::max(4.0 * binHz, 0.08 * hz);
        // Bin 0 and bin size / 2 stay out because they have no mirror image, and the doubling
        // below would count them twice.
        const auto first = static_cast<int32_t>(std::max(1.0, (hz - band) / binHz));
        const auto last = static_cast<int32_t>(std::min(size / 2.0 - 1, (hz + band) / binHz));
        double inBand = 0.0;
        for (int32_t bin = first; bin <= last; ++bin) {
            // Goertzel for one bin.
            const double c = 2.0 * std::cos(kTwoPi * bin / size);
            double s1 = 0.0, s2 = 0.0;
            for (int32_t i = 0; i < size; ++i) {
                const double s0 =
                    renderMono[static_cast<size_t>(from + i)] * w[static_cast<size_t>(i)] + c * s1 -
                    s2;
                s2 = s1;
                s1 = s0;
            }
            inBand += 2.0 * (s1 * s1 + s2 * s2 - c * s1 * s2);  // both halves of the spectrum
        }
        all += total;
        // Energies are summed over all frames before the ratio is taken, so loud frames weigh
        // more. Rounding can lift inBand slightly above total, hence the lower bound of 0.
        off += std::max(0.0, total - inBand);
    }
    // -20 dB means that 1 % of the energy lies outside the band. If no frame was measured, both
    // floors meet and the result is 0 dB, the worst value, so an empty render does not look good.
    return 10.0 * std::log10(std::max(off, 1e-30) / std::max(all, 1e-30));
}

// Returns interleaved stereo, or an empty vector if the file cannot be read, is no RIFF WAVE file
// or has no usable data chunk. The rate is stored as soon as the format chunk is met, so it may be
// set even when the result is empty.
std::vector<double> ReadWavStereo(const std::string& path, int32_t* sampleRate) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    const auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
    };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return {};
    }
    uint32_t tag = 0, channels = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            tag = u16(body);
            channels = u16(body + 2);
            *sampleRate = static_cast<int32_t>(u32(body + 4));
            bits = u16(body + 14);
            if (tag == 0xFFFE && size >= 40) tag = u16(body + 24);  // the subformat's tag
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // Channels are still 0 if no format chunk came before the data, so that order is
            // rejected here too.
            if (channels < 1 || channels > 2 || bits < 8 || bits % 8 != 0) return {};
            const size_t width = bits / 8;
            // A data size beyond the end of the file is cut to the bytes present, and the loop
            // drops an incomplete last frame.
            const size_t end = std::min(bytes.size(), body + size);
            std::vector<double> out;
            for (size_t p = body; p + width * channels <= end; p += width * channels) {
                double frame[2] = {0.0, 0.0};
                for (uint32_t c = 0; c < channels; ++c) {
                    const uint8_t* s = bytes.data() + p + c * width;
                    double x = 0.0;
                    if (tag == 3 && bits == 32) {
                        float f;
                        std::memcpy(&f, s, 4);
                        x = f;
                    } else if (tag == 3 && bits == 64) {
                        std::memcpy(&x, s, 8);
                    } else if (bits == 8) {
                        // Samples of 8 bits are unsigned with 128 as silence; wider integer
                        // samples are signed.
                        x = (s[0] - 128.0) / 128.0;
                    } else {
                        int64_t v = 0;
                        for (size_t b = 0; b < width; ++b)
                            v |= static_cast<int64_t>(s[b]) << (8 * b);
                        const int64_t sign = int64_t{1} << (bits - 1);
                        // Sign extension for any width: with 16 bits, 0xFFFF becomes 0x7FFF -
                        // 0x8000 = -1, and 0x8000 becomes -32768, which scales to -1.0.
                        v = (v ^ sign) - sign;
                        x = static_cast<double>(v) / static_cast<double>(sign);
                    }
                    frame[c] = x;
                }
                out.push_back(frame[0]);
                out.push_back(channels == 2 ? frame[1] : frame[0]);
            }
            return out;
        }
        // RIFF chunks start at even offsets, so a chunk of 5 bytes is followed by a padding byte
        // its size does not include.
        at = body + size + (size & 1);
    }
    return {};
}

}  // namespace aswf::test
