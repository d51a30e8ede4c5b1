/*
 * Makes mono test signals, puts figures on what a pitch or tempo change did to them, and reads and
 * writes WAVE files. The sweep figures slide a windowed Fourier transform along the output, map
 * each frame back to the input time it may hear, and sort its bins by the frequencies the sweep
 * had there. The tone and drum figures work on the samples directly, the latter at the onsets
 * MakeDrums reports. IdealResample gives a long windowed-sinc result to compare against. Signals
 * are doubles at kQualityRate, and the figures are in decibels, except for the tone's pitch error
 * in cents.
 */
#include "pitch_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

namespace aswf::test {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRate = kQualityRate;
constexpr double kNyquist = kRate / 2.0;

// ---- spectra --------------------------------------------------------------

// The analysis frame: 8192 frames (5.4 Hz bins) under a Kaiser window of
// beta 20, whose sidelobes lie far below anything measured here; its main
// lobe spans about +-7 bins.
constexpr int32_t kFrame = 8192;
// One bin more than the main lobe's reach on either side, so that a partial at the edge of an
// expected band keeps its whole lobe inside it: 8 * 5.4 = 43 Hz.
constexpr int32_t kLobeBins = 8;
constexpr double kBinHz = kRate / kFrame;

// The window and twiddles are computed once, so a figure makes one Analyser and calls it for all
// its frames. Power overwrites work on each call, so one object can't serve two threads at a time.
struct Analyser {
    std::vector<double> window;
    std::vector<std::complex<double>> twiddles;
    std::vector<std::complex<double>> work;

    Analyser() : window(kFrame), twiddles(kFrame / 2), work(kFrame) {
        const double beta = 20.0;
        for (int32_t i = 0; i < kFrame; ++i) {
            // u runs from -1 to 1 over the frame. Dividing by the Bessel value at the centre makes
            // the window peak at 1, and max keeps rounding from putting a negative number under
            // the root.
            const double u = 2.0 * i / (kFrame - 1) - 1.0;
            window[i] = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - u * u))) /
                        std::cyl_bessel_i(0.0, beta);
        }
        // Half the circle is enough: the butterflies below index at most (len / 2 - 1) * kFrame /
        // len, which is less than kFrame / 2.
        for (int32_t k = 0; k < kFrame / 2; ++k)
            twiddles[k] = std::polar(1.0, -2.0 * kPi * k / kFrame);
    }

    // Power per bin 0 .. kFrame / 2 of x[start .. start + kFrame), zero
    // outside the signal.
    std::vector<double> Power(const std::vector<double>& x, int64_t start) {
        for (int32_t i = 0; i < kFrame; ++i) {
            const int64_t at = start + i;
            const double v = at >= 0 && at < static_cast<int64_t>(x.size()) ? x[at] : 0.0;
            work[i] = v * window[i];
        }
        // Reorders work by bit-reversed index, as the in-place passes below need. j counts along
        // with i but carries from the top bit downwards: in a frame of 8, i = 1, 2, 3 would give j
        // = 4, 2, 6. Swapping only when i < j moves each pair once; without the test a second swap
        // would undo the first.
        for (int32_t i = 1, j = 0; i < kFrame; ++i) {
            int32_t bit = kFrame >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(work[i], work[j]);
        }
        // Each pass joins pairs of transforms of len / 2 into one of len. The twiddle stride
        // halves as len doubles, from 4096 at len 2 to 1 at the full frame.
        for (int32_t len = 2; len <= kFrame; len <<= 1) {
            const int32_t step = kFrame / len;
            for (int32_t i = 0; i < kFrame; i += len) {
                for (int32_t k = 0; k < len / 2; ++k) {
                    // The product is taken before either slot is written, and the upper slot is
                    // written while the lower one still holds its old value.
                    const auto t = work[i + k + len / 2] * twiddles[k * step];
                    work[i + k + len / 2] = work[i + k] - t;
                    work[i + k] += t;
                }
            }
        }
        // The input is real, so the bins above kFrame / 2 only mirror those below and are left
        // out. The power isn't normalised; the figures divide one such sum by another, which
        // cancels the scale.
        std::vector<double> power(kFrame / 2 + 1);
        for (int32_t k = 0; k <= kFrame / 2; ++k) power[k] = std::norm(work[k]);
        return power;
    }
};

double Seconds(int64_t frames) { return static_cast<double>(frames) / kRate; }

// For ratios of energy or power, hence 10 and not 20. A ratio of 0 gives minus infinity, and 0 / 0
// stays NaN.
double Db(double ratio) { return 10.0 * std::log10(ratio); }

// The range [from, to) is clipped to the signal, so callers may pass bounds before 0 or past the
// end; what lies outside counts as silence.
double Energy(const std::vector<double>& x, int64_t from, int64_t to) {
    double e = 0.0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(to, x.size()); ++i)
        e += x[i] * x[i];
    return e;
}

// The top of the passband of any sensible resampler, as a fraction of the
// cutoff: the figures on the sweep are taken where the shifted sweep lies
// below it, since above it a filter may rightly attenuate.
constexpr double kPassband = 0.9;

// Input time that output time t hears, and the margin of time around it
// that the stretch's seek window and crossfades may draw from.
constexpr double kTimeMarginSeconds = 0.05;

}  // namespace

// ---- signals --------------------------------------------------------------

double Sweep::HzAt(double t) const { return f0Hz * std::pow(f1Hz / f0Hz, t / seconds); }

// The phase is the integral of HzAt from 0 to t, which makes the sounding frequency at t equal
// HzAt(t). The figures rely on that to know what a frame should hold. f0Hz and f1Hz have to
// differ, since k divides.
std::vector<double> MakeSweep(const Sweep& sweep) {
    const auto frames = static_cast<int64_t>(sweep.seconds * kRate);
    const double k = std::log(sweep.f1Hz / sweep.f0Hz);
    std::vector<double> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = Seconds(i);
        const double phase =
            2.0 * kPi * sweep.f0Hz * sweep.seconds / k * (std::exp(k * t / sweep.seconds) - 1.0);
        // 5 ms fades, so that the ends make no clicks of their own.
        const double fade = std::min({1.0, t / 0.005, (sweep.seconds - t) / 0.005});
        out[i] = sweep.amplitude * fade * std::sin(phase);
    }
    return out;
}

// Starts at phase 0 and has no fades, so both ends are abrupt; MeasureTone leaves out the first
// and last half second.
std::vector<double> MakeTone(double hz, double seconds, double amplitude) {
    const auto frames = static_cast<int64_t>(seconds * kRate);
    std::vector<double> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) out[i] = amplitude * std::sin(2.0 * kPi * hz * Seconds(i));
    return out;
}

std::vector<double> MakePiano(double seconds, double bandEdgeHz) {
    const auto frames = static_cast<int64_t>(seconds * kRate);
    std::vector<double> out(static_cast<size_t>(frames));
    // Overlapping notes, two a second, over three octaves.
    const double notes[] = {110.0, 164.8, 220.0, 261.6, 329.6, 392.0, 440.0, 523.3,
                            587.3, 659.3, 784.0, 880.0, 246.9, 196.0, 130.8, 349.2};
    const int64_t step = static_cast<int64_t>(kRate / 2);
    int n = 0;
    for (int64_t start = 0; start < frames; start += step, ++n) {
        const double f = notes[n % 16];
        // Partials rise with h, so the first one at or above bandEdgeHz ends the note. The stretch
        // at h = 10 is sqrt(1.04), which puts the tenth partial of 110 Hz at about 1122 Hz instead
        // of 1100.
        for (int h = 1; h < 60; ++h) {
            // A string's slight inharmonicity, and brighter notes decaying faster.
            const double hz = f * h * std::sqrt(1.0 + 0.0004 * h * h);
            if (hz >= bandEdgeHz) break;
            const double level = 0.12 / h;
            const double decay = 1.5 + 0.4 * h;
            // A note rings for three steps, 1.5 s, so up to three sound together.
            for (int64_t i = start; i < std::min(frames, start + 3 * step); ++i) {
                const double t = Seconds(i - start);
                const double attack = std::min(1.0, t / 0.003);
                // Adding h radians gives each partial its own starting phase, so their crests
                // don't all line up at the onset. The 3 ms attack brings the sum up from 0 despite
                // those phases.
                out[i] += level * attack * std::exp(-decay * t) * std::sin(2.0 * kPi * hz * t + h);
            }
        }
    }
    return out;
}

std::vector<double> MakeDrums(double seconds, std::vector<int64_t>* onsets) {
    const auto frames = static_cast<int64_t>(seconds * kRate);
    std::vector<double> out(static_cast<size_t>(frames));
    // One generator with a fixed seed feeds both the noise and the spacing of the hits. Drawing
    // more or fewer noise values per hit would therefore move all later onsets too.
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // Earlier contents are dropped, and the list ends up holding the frame index of each hit in
    // rising order. The loop's condition leaves half a second after each hit, so every burst fits
    // whole.
    onsets->clear();
    // A hit every 0.6 s from 0.3 s, irregularly spaced by up to 40 ms, each
    // decayed by some 90 dB before the next.
    for (int64_t hit = static_cast<int64_t>(0.3 * kRate); hit + kQualityRate / 2 < frames;
         hit += static_cast<int64_t>(0.6 * kRate) + static_cast<int64_t>(rng() % 1764)) {
        onsets->push_back(hit);
        double low = 0.0;
        for (int64_t i = hit; i < std::min(frames, hit + static_cast<int64_t>(0.5 * kRate)); ++i) {
            const double t = Seconds(i - hit);
            low = 0.7 * low + 0.3 * noise(rng);  // a soft lowpass: the burst's energy sits low
            // The derivative of the bracket is 50 + 40 * exp(-t / 0.03), so the thump starts at 90
            // Hz and glides down to 50 Hz.
            const double thump =
                std::sin(2.0 * kPi * (50.0 * t + 40.0 * 0.03 * (1.0 - std::exp(-t / 0.03))));
            out[i] = 0.5 * low * std::exp(-t / 0.02) + 0.4 * thump * std::exp(-t / 0.035);
        }
    }
    return out;
}

// ---- figures --------------------------------------------------------------

double SpuriousDb(const std::vector<double>& out, const SweepRender& render) {
    Analyser analyser;
    const Sweep& sweep = *render.sweep;
    // The highest input frequency that still lies below half the sample rate after the shift. A
    // ratio of 1.25 gives kNyquist / 1.25; a ratio below 1 leaves kNyquist itself.
    const double cutoff = kNyquist * std::min(1.0, 1.0 / render.ratio);  // in input Hz
    double spurious = 0.0, total = 0.0;
    for (int64_t start = 0; start + kFrame <= static_cast<int64_t>(out.size());
         start += kFrame / 4) {
        // The span of input time this output frame may hear, widened by the margin at both ends.
        // The sweep's frequencies at ta and tb then bound what may rightly appear.
        const double ta = Seconds(start) * render.timeScale - kTimeMarginSeconds;
        const double tb = Seconds(start + kFrame) * render.timeScale + kTimeMarginSeconds;
        if (ta < 0.1 || tb > sweep.seconds - 0.1) continue;
        const double lo = sweep.HzAt(ta), hi = sweep.HzAt(tb);
        // The lower limit keeps the expected band clear of 0 Hz: at 40 Hz the allowance of 8 bins
        // already reaches below bin 0.
        if (hi > kPassband * cutoff || lo * render.ratio < 40.0) continue;
        const auto power = analyser.Power(out, start);
        // Multiplying by the ratio moves the input frequencies to where they sound in the output,
        // and dividing by kBinHz turns them into bins.
        const double loBin = lo * render.ratio / kBinHz - kLobeBins;
        const double hiBin = hi * render.ratio / kBinHz + kLobeBins;
        for (size_t k = 0; k < power.size(); ++k) {
            total += power[k];
            const auto bin = static_cast<double>(k);
            if (bin < loBin || bin > hiBin) spurious += power[k];
        }
    }
    // Both sums run over all accepted frames before the division, so louder frames weigh more. If
    // no frame was accepted, the result is NaN.
    return Db(spurious / total);
}

// Relates what lands where the sweep's image would fold to the energy of the unshifted sweep over
// as many frames. A full-strength image therefore reads about 0 dB, and a good filter far less.
double FoldBackDb(const std::vector<double>& out, const SweepRender& render) {
    Analyser analyser;
    const Sweep& sweep = *render.sweep;
    // What a frame of the unshifted sweep holds, all bins together.
    const double frameEnergy = [&] {
        // A steady tone of the sweep's amplitude stands in for the sweep, since a windowed sine's
        // energy hardly depends on its frequency. One second is more than the frame needs.
        const auto tone = MakeTone(1000.0, 1.0, sweep.amplitude);
        double e = 0.0;
        for (double p : analyser.Power(tone, 0)) e += p;
        return e;
    }();
    double folded = 0.0;
    int frames = 0;
    for (int64_t start = 0; start + kFrame <= static_cast<int64_t>(out.size());
         start += kFrame / 16) {
        const double ta = Seconds(start) * render.timeScale - kTimeMarginSeconds;
        const double tb = Seconds(start + kFrame) * render.timeScale + kTimeMarginSeconds;
        if (ta < 0.1 || tb > sweep.seconds - 0.05) continue;
        // Only while every frequency the frame may hear lies above half the
        // sample rate once shifted, by 2 %: its image is then folded to
        // the sample rate less the shifted frequency.
        const double lo = sweep.HzAt(ta) * render.ratio, hi = sweep.HzAt(tb) * render.ratio;
        // The upper limit keeps the image away from 0 Hz: at 1.98 * kNyquist it lies at 0.02 *
        // kNyquist.
        if (lo < 1.02 * kNyquist || hi > 1.98 * kNyquist) continue;
        const auto power = analyser.Power(out, start);
        // Folding turns the band round, so the highest shifted frequency gives the lowest bin. At
        // a rate of 44100, a band from 24000 to 25000 Hz folds to 19100 to 20100 Hz.
        const double loBin = (kRate - hi) / kBinHz - kLobeBins;
        const double hiBin = (kRate - lo) / kBinHz + kLobeBins;
        for (size_t k = 0; k < power.size(); ++k) {
            const auto bin = static_cast<double>(k);
            if (bin >= loBin && bin <= hiBin) folded += power[k];
        }
        ++frames;
    }
    // No frame qualified, for example because the ratio never lifts the sweep past half the sample
    // rate. NaN fails any less-than check, so this can't pass for a low figure.
    if (frames == 0) return std::numeric_limits<double>::quiet_NaN();
    return Db(folded / (frames * frameEnergy));
}

double AboveEdgeDb(const std::vector<double>& out, double edgeHz) {
    Analyser analyser;
    // Starts counting 8 bins above the edge, so that the window's spread of a partial just below
    // it isn't taken for energy above it.
    const double edgeBin = edgeHz / kBinHz + kLobeBins;
    double above = 0.0, total = 0.0;
    // Leaves out 0.2 s at both ends, where the signal's start and stop would spread over the
    // spectrum.
    const auto skip = static_cast<int64_t>(0.2 * kRate);
    for (int64_t start = skip; start + kFrame + skip <= static_cast<int64_t>(out.size());
         start += kFrame / 2) {
        const auto power = analyser.Power(out, start);
        for (size_t k = 0; k < power.size(); ++k) {
            total += power[k];
            if (static_cast<double>(k) > edgeBin) above += power[k];
        }
    }
    return Db(above / total);
}

ToneFigures MeasureTone(const std::vector<double>& out, double expectedHz, double inputAmplitude) {
    // The middle of the output, away from its ends.
    const auto from = static_cast<int64_t>(0.5 * kRate);
    // At most three seconds are measured. The output has to be longer than one second, or nothing
    // is left between the two half-second margins.
    const auto to =
        std::min<int64_t>(static_cast<int64_t>(out.size()) - from, from + 3 * kQualityRate);
    const int64_t n = to - from;
    std::vector<double> window(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double u = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
        window[i] = std::cyl_bessel_i(0.0, 12.0 * std::sqrt(std::max(0.0, 1.0 - u * u)));
    }
    // One Fourier term at any frequency, not just at a bin, which lets the search below go finer
    // than a bin grid. rot is turned by a fixed step per sample to save a sine and cosine each
    // time.
    auto magnitude = [&](double hz) {
        std::complex<double> sum = 0.0;
        const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hz / kRate);
        std::complex<double> rot = 1.0;
        for (int64_t i = 0; i < n; ++i, rot *= step) sum += out[from + i] * window[i] * rot;
        return std::abs(sum);
    };
    // Golden-section search for the peak within +-10 cents.
    double a = expectedHz * std::pow(2.0, -10.0 / 1200.0),
           b = expectedHz * std::pow(2.0, 10.0 / 1200.0);
    // With g = 0.618, g * g equals 1 - g, so one inner point of each bracket serves again in the
    // next and a step costs one new magnitude. Forty steps shrink the 20 cents by about 4e-9. The
    // answer can't leave the first bracket, so a tone further off reads as at most 10 cents.
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double mc = magnitude(c), md = magnitude(d);
    for (int it = 0; it < 40; ++it) {
        if (mc > md) {
            // The order matters: b takes the old d before d takes c, and c is recomputed only
            // after its value and magnitude have been handed on.
            b = d, d = c, md = mc, c = b - g * (b - a), mc = magnitude(c);
        } else {
            a = c, c = d, mc = md, d = a + g * (b - a), md = magnitude(d);
        }
    }
    const double hz = (a + b) / 2.0;
    const double rms = std::sqrt(Energy(out, from, to) / static_cast<double>(n));
    // The level compares the output's rms with that of a sine of inputAmplitude. It is taken
    // without the window and over all frequencies, so noise or stray partials raise it as well.
    return {1200.0 * std::log2(hz / expectedHz),
            20.0 * std::log10(rms / (inputAmplitude / std::sqrt(2.0)))};
}

// Compares the energy in the 30 ms before each onset with that in the 30 ms after it. Onsets are
// looked up at their input positions plus one common delay, so out has to keep the tempo of in.
// Each onset needs 30 ms of input after it, because in is read there without a range check.
double PreEchoDb(const std::vector<double>& out, const std::vector<double>& in,
                 const std::vector<int64_t>& onsets) {
    const auto window = static_cast<int64_t>(0.03 * kRate);
    // A program may delay its whole output: the delay, within +-50 ms, that
    // lines up the output's energy with the input's best.
    const auto reach = static_cast<int64_t>(0.05 * kRate);
    int64_t delay = 0;
    double best = -1.0;
    for (int64_t d = -reach; d <= reach; d += 8) {
        double c = 0.0;
        for (int64_t onset : onsets) {
            for (int64_t i = onset; i < onset + window; i += 4) {
                const int64_t j = i + d;
                // The product's magnitude is summed, so an output with inverted polarity or
                // shifted phase still lines up by its energy.
                if (j >= 0 && j < static_cast<int64_t>(out.size())) c += std::abs(out[j] * in[i]);
            }
        }
        if (c > best) best = c, delay = d;
    }
    double before = 0.0, after = 0.0;
    for (int64_t onset : onsets) {
        before += Energy(out, onset + delay - window, onset + delay);
        after += Energy(out, onset + delay, onset + delay + window);
    }
    return Db(before / after);
}

// ---- the reference resampler ----------------------------------------------

std::vector<double> IdealResample(const std::vector<double>& in, int64_t origin, double ratio,
                                  int64_t outFrames) {
    // Kaiser's formula for the window's beta at a stopband of 150 dB, which gives about 15.6.
    const double beta = 0.1102 * (150.0 - 8.7);
    // A ratio above 1 lowers the cutoff and stretches the sinc, so the kernel widens with it to
    // keep the same number of lobes: 400 taps a side become 500 at 1.25.
    const double scale = std::max(1.0, ratio);
    const int64_t half = static_cast<int64_t>(400.0 * scale);
    // Transition 0.975 .. 1 of the cutoff; its middle is the sinc's.
    const double fc = std::min(1.0, 1.0 / ratio) * 0.9875;
    // The window, tabled finely over |t| / half and interpolated: its
    // error lies far below the 150 dB of the design.
    constexpr int32_t kWindowSteps = 1 << 16;
    // Two entries more than the steps, since a tap exactly at the window's end has i =
    // kWindowSteps and the interpolation then reads i + 1.
    std::vector<double> window(kWindowSteps + 2);
    for (int32_t i = 0; i <= kWindowSteps + 1; ++i) {
        const double u = std::min(1.0, static_cast<double>(i) / kWindowSteps);
        window[i] =
            std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - u * u)) / std::cyl_bessel_i(0.0, beta);
    }
    const double delta = kPi * fc;
    const double sd = std::sin(delta), cd = std::cos(delta);
    std::vector<double> out(static_cast<size_t>(outFrames));
    const auto frames = static_cast<int64_t>(in.size());
    for (int64_t x = 0; x < outFrames; ++x) {
        // The input position heard by output frame x. origin is where in[0] lies on the axis of x
        // * ratio, so a negative origin means in begins before output frame 0.
        const double t = static_cast<double>(x) * ratio - static_cast<double>(origin);
        const auto whole = static_cast<int64_t>(std::floor(t));
        // Taps outside the input are dropped, which treats it as silence there. If none remain,
        // out[x] keeps its initial 0.
        const int64_t first = std::max<int64_t>(whole - half + 1, 0);
        const int64_t last = std::min<int64_t>(whole + half, frames - 1);
        if (first > last) continue;
        // sin and cos of pi fc (t - n), stepped by rotation from the first tap.
        double theta = delta * (t - static_cast<double>(first));
        double s = std::sin(theta), c = std::cos(theta);
        double sum = 0.0;
        for (int64_t n = first; n <= last; ++n) {
            const double dt = t - static_cast<double>(n);
            const double u = std::abs(dt) / static_cast<double>(half) * kWindowSteps;
            const auto i = static_cast<int32_t>(u);
            double w = 0.0;
            if (i <= kWindowSteps) w = window[i] + (u - i) * (window[i + 1] - window[i]);
            // The quotient has no value at 0, where the sinc's limit is 1.
            const double sinc = std::abs(theta) < 1e-12 ? 1.0 : s / theta;
            // The factor fc makes up for the wider sinc of a lower cutoff, keeping the gain in the
            // passband near 1.
            sum += in[n] * fc * sinc * w;
            // The angle-difference formulas for theta - delta. s2 holds the new sine until c has
            // been computed from the old one.
            const double s2 = s * cd - c * sd;
            c = c * cd + s * sd;
            s = s2;
            theta -= delta;
        }
        out[x] = sum;
    }
    return out;
}

// ---- WAVE files -----------------------------------------------------------

namespace {

// Appends the lowest size bytes of value, least significant first, whatever the host's byte order.
// size may be at most 4, the width of value.
void Put(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int k = 0; k < size; ++k) bytes.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

uint32_t Get(const uint8_t* p, int size) {
    uint32_t v = 0;
    for (int k = 0; k < size; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
    return v;
}

}  // namespace

// Writes the mono signal to both channels as 32-bit floats, 8 bytes a frame. The header's sizes
// are 32-bit, so the samples and header together have to stay below 4 GiB.
bool WriteFloatWav(const std::string& path, const std::vector<double>& mono) {
    const auto dataBytes = static_cast<uint32_t>(mono.size() * 8);
    std::vector<uint8_t> bytes;
    for (char c : std::string("RIFF")) bytes.push_back(static_cast<uint8_t>(c));
    // 36 is what follows this field besides the samples: 4 bytes of WAVE, 8 + 16 of the format
    // chunk and 8 of the data chunk's header.
    Put(bytes, 36 + dataBytes, 4);
    for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<uint8_t>(c));
    Put(bytes, 16, 4);
    // In order from here: tag 3 for float samples, two channels, the sample rate, bytes per
    // second, bytes per frame and bits per sample.
    Put(bytes, 3, 2);
    Put(bytes, 2, 2);
    Put(bytes, kQualityRate, 4);
    Put(bytes, kQualityRate * 8, 4);
    Put(bytes, 8, 2);
    Put(bytes, 32, 2);
    for (char c : std::string("data")) bytes.push_back(static_cast<uint8_t>(c));
    Put(bytes, dataBytes, 4);
    for (double v : mono) {
        const auto f = static_cast<float>(v);
        uint32_t word;
        std::memcpy(&word, &f, 4);
        Put(bytes, word, 4);
        Put(bytes, word, 4);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Walks the chunks until a data chunk follows a format chunk, then converts the first channel to
// doubles. It returns false for an unreadable file, a different container, a sample format not
// handled below, or no such data chunk. left may already have been resized when an unhandled
// format is met.
bool ReadWavLeft(const std::string& path, std::vector<double>* left) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    uint32_t tag = 0, channels = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = Get(bytes.data() + at + 4, 4);
        const uint8_t* body = bytes.data() + at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 8 + 16 <= bytes.size()) {
            tag = Get(body, 2);
            channels = Get(body + 2, 2);
            bits = Get(body + 14, 2);
            // An extensible header carries 0xFFFE here and the real tag in the first two bytes of
            // its subformat, 24 bytes into the chunk.
            if (tag == 0xFFFE && size >= 40) tag = Get(body + 24, 2);  // the subformat's tag
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && tag != 0 && channels > 0) {
            const size_t frameBytes = channels * (bits / 8);
            // Writers on a pipe leave the size open: take what is there.
            const size_t available = bytes.size() - (at + 8);
            // The division drops an incomplete last frame.
            const size_t frames = std::min<size_t>(size, available) / frameBytes;
            left->resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                const uint8_t* p = body + i * frameBytes;
                double v = 0.0;
                if (tag == 3 && bits == 32) {
                    float f;
                    std::memcpy(&f, p, 4);
                    v = f;
                } else if (tag == 3 && bits == 64) {
                    std::memcpy(&v, p, 8);
                } else if (tag == 1 && bits == 16) {
                    // The cast restores the sign: the bytes 00 80 give 0x8000, which is -32768 and
                    // becomes -1.0.
                    v = static_cast<int16_t>(Get(p, 2)) / 32768.0;
                } else if (tag == 1 && bits == 24) {
                    // Shifting up by 8 moves the 24-bit sign into bit 31, so the cast gives a
                    // signed value on the 32-bit scale: 0x400000 becomes 0x40000000, which is 0.5.
                    v = static_cast<int32_t>(Get(p, 3) << 8) / 2147483648.0;
                } else if (tag == 1 && bits == 32) {
                    v = static_cast<int32_t>(Get(p, 4)) / 2147483648.0;
                } else {
                    return false;
                }
                (*left)[i] = v;
            }
            return true;
        }
        // Chunks are padded to an even length that their size field doesn't count: a size of 5
        // moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

}  // namespace aswf::test
