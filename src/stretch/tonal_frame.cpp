#include "stretch/tonal_frame.h"

#include <algorithm>
#include <cmath>

#include "core/maths.h"

namespace aswf {
namespace {

// A partial's peak must lie within 120 dB of the frame's loudest; below,
// the bins join the region of a louder peak.
constexpr double kPeakFloor = 1e-12;
// The envelope is taken of the power plus 100 dB below the frame's
// loudest, so that silent bins do not pull it to minus infinity.
constexpr double kEnvelopeFloor = 1e-10;
// Passes of the peak-following envelope.
constexpr int32_t kEnvelopePasses = 8;
// The most the envelope's correction raises or lowers a bin: +-24 dB, as
// amplitude in nepers.
constexpr double kFormantLimit = 2.763102111592855;

struct Complex {
    double re;
    double im;
};

inline Complex At(const double* spectrum, int32_t k) {
    return Complex{spectrum[2 * k], spectrum[2 * k + 1]};
}

inline void Put(double* spectrum, int32_t k, Complex c) {
    spectrum[2 * k] = c.re;
    spectrum[2 * k + 1] = c.im;
}

inline Complex Times(Complex a, Complex b) {
    return Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// a times the conjugate of b.
inline Complex TimesConjugate(Complex a, Complex b) {
    return Complex{a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}

inline double Power(Complex c) { return c.re * c.re + c.im * c.im; }

inline bool IsPeak(const double* power, int32_t bins, int32_t k, double floor) {
    const double p = power[k];
    if (!(p >= floor) || !(p > 0.0)) return false;
    for (int32_t d = 1; d <= 2; ++d) {
        if (k - d >= 0 && !(p > power[k - d])) return false;
        if (k + d < bins && !(p >= power[k + d])) return false;
    }
    return true;
}

// The first bin of the lowest power strictly between two peaks.
int32_t LowestBetween(const double* power, int32_t from, int32_t to) {
    int32_t lowest = from + 1;
    for (int32_t k = from + 2; k < to; ++k) {
        if (power[k] < power[lowest]) lowest = k;
    }
    return lowest;
}

// The rotation that takes the analysis phase of peak k to its synthesis
// phase, from the channel that is louder there.
Complex PeakRotation(int32_t n, int32_t k, const PhaseStep& step, const double* left,
                     const double* right, const double* lagLeft, const double* lagRight,
                     const double* synLeft, const double* synRight) {
    const bool useLeft = Power(At(left, k)) >= Power(At(right, k));
    const Complex x = At(useLeft ? left : right, k);
    const Complex lag = At(useLeft ? lagLeft : lagRight, k);
    const Complex before = At(useLeft ? synLeft : synRight, k);
    if (!(Power(x) > 0.0) || !(Power(lag) > 0.0) || !(Power(before) > 0.0)) {
        return Complex{1.0, 0.0};
    }
    const double binFrequency = kTwoPi * static_cast<double>(k) / static_cast<double>(n);
    const double hop = static_cast<double>(step.hop);
    const Complex moved = TimesConjugate(x, lag);
    const double deviation = WrapPhase(Atan2(moved.im, moved.re) - binFrequency * hop);
    const double frequency = binFrequency + deviation / hop;
    // The last synthesis phase less this analysis phase, advanced at the
    // partial's frequency: a rotation, without an angle unless it is to be
    // drawn towards a reset.
    const Complex held = TimesConjugate(before, x);
    const double size = std::sqrt(Power(held));
    const SinCos advance = SinCosOf(frequency * static_cast<double>(step.synthesisHop));
    Complex turn =
        Times(Complex{held.re / size, held.im / size}, Complex{advance.cos, advance.sin});
    if (step.remaining > 0) {
        double difference = Atan2(turn.im, turn.re);
        const double atTarget =
            WrapPhase(difference + frequency * static_cast<double>(step.targetOut - step.targetIn));
        difference -= atTarget / static_cast<double>(step.remaining);
        const SinCos sc = SinCosOf(difference);
        turn = Complex{sc.cos, sc.sin};
    }
    return turn;
}

}  // namespace

// The arrays a frame is transformed in, a gap apart.
constexpr size_t kTransformGap = 64;

size_t TonalTableSize(int32_t n) { return 3 * static_cast<size_t>(n) + FastFftTableSize(n); }

size_t TonalScratchSize(int32_t n) {
    return 2 * static_cast<size_t>(n) + kTransformGap + FastFftScratchSize(n);
}

void MakeTonalTables(int32_t n, double* tables) {
    const double size = static_cast<double>(n);
    double* analysis = tables + n;
    double* synthesis = tables + 2 * n;
    for (int32_t i = 0; i < n; ++i) {
        const double sine = SinPiFolded(static_cast<double>(i) / size);
        // 0.5 - 0.5 cos(2 pi i/n) = sin^2(pi i/n).
        tables[i] = sine;
        analysis[i] = sine * sine;
        synthesis[i] = analysis[i] / 3.0;
    }
    MakeFastFftTables(n, tables + 3 * n);
}

TonalTables TonalTablesOver(int32_t n, const double* tables, double* scratch) {
    TonalTables t{};
    t.n = n;
    t.analysis = tables + n;
    t.synthesis = tables + 2 * n;
    t.real = scratch;
    t.imaginary = scratch + n + kTransformGap;
    t.transform = FastFftPlanOver(n, tables + 3 * n, t.imaginary + n);
    return t;
}

void AnalyseFrame(const TonalTables& t, const StereoFrame* frames, double* left, double* right) {
    const int32_t n = t.n;
    const int32_t bins = n / 2 + 1;
    bool silent = true;
    for (int32_t i = 0; i < n && silent; ++i) {
        silent = frames[i].left == 0.0 && frames[i].right == 0.0;
    }
    if (silent) {
        std::fill(left, left + 2 * bins, 0.0);
        std::fill(right, right + 2 * bins, 0.0);
        return;
    }
    double* real = t.real;
    double* imaginary = t.imaginary;
    for (int32_t i = 0; i < n; ++i) {
        real[i] = frames[i].left * t.analysis[i];
        imaginary[i] = frames[i].right * t.analysis[i];
    }
    FastFftForward(t.transform, real, imaginary);
    // Left was the real part and right the imaginary: each is the
    // conjugate-symmetric part of the joint spectrum.
    for (int32_t k = 0; k < bins; ++k) {
        const int32_t m = (n - k) & (n - 1);
        Put(left, k, Complex{0.5 * (real[k] + real[m]), 0.5 * (imaginary[k] - imaginary[m])});
        Put(right, k, Complex{0.5 * (imaginary[k] + imaginary[m]), 0.5 * (real[m] - real[k])});
    }
}

void SynthesiseFrame(const TonalTables& t, const double* left, const double* right,
                     StereoFrame* out) {
    const int32_t n = t.n;
    const int32_t half = n / 2;
    double* real = t.real;
    double* imaginary = t.imaginary;
    // The joint spectrum left + i right, with left and right conjugate
    // symmetric; the bins at 0 and n/2 of a real signal are real.
    for (int32_t r = 0; r < n; ++r) {
        if (r == 0 || r == half) {
            real[r] = left[2 * r];
            imaginary[r] = right[2 * r];
        } else if (r < half) {
            const Complex l = At(left, r), q = At(right, r);
            real[r] = l.re - q.im;
            imaginary[r] = l.im + q.re;
        } else {
            const Complex l = At(left, n - r), q = At(right, n - r);
            real[r] = l.re + q.im;
            imaginary[r] = q.re - l.im;
        }
    }
    FastFftInverse(t.transform, real, imaginary);
    for (int32_t i = 0; i < n; ++i) {
        out[i].left += real[i] * t.synthesis[i];
        out[i].right += imaginary[i] * t.synthesis[i];
    }
}

void LockPhases(int32_t n, const PhaseStep& step, const double* left, const double* right,
                const double* lagLeft, const double* lagRight, double* synLeft, double* synRight,
                double* power, int32_t* peaks) {
    const int32_t bins = n / 2 + 1;
    double loudest = 0.0;
    for (int32_t k = 0; k < bins; ++k) {
        power[k] = Power(At(left, k)) + Power(At(right, k));
        loudest = std::max(loudest, power[k]);
    }
    int32_t count = 0;
    if (!step.reset && loudest > 0.0) {
        const double floor = loudest * kPeakFloor;
        for (int32_t k = 0; k < bins; ++k) {
            if (IsPeak(power, bins, k, floor)) peaks[count++] = k;
        }
    }
    if (count == 0) {
        std::copy(left, left + 2 * bins, synLeft);
        std::copy(right, right + 2 * bins, synRight);
        return;
    }
    // Three passes, so that the peaks' angles, which depend on nothing but
    // their own bins, run one after another without the regions' writes
    // between them: each region's end, then each peak's rotation (into
    // power, no longer needed), then the regions turned.
    int32_t* ends = peaks + count;
    for (int32_t p = 0; p < count; ++p) {
        ends[p] = p + 1 < count ? LowestBetween(power, peaks[p], peaks[p + 1]) : bins;
    }
    double* turns = power;
    for (int32_t p = 0; p < count; ++p) {
        const Complex turn =
            PeakRotation(n, peaks[p], step, left, right, lagLeft, lagRight, synLeft, synRight);
        turns[2 * p] = turn.re;
        turns[2 * p + 1] = turn.im;
    }
    int32_t from = 0;
    for (int32_t p = 0; p < count; ++p) {
        const Complex turn{turns[2 * p], turns[2 * p + 1]};
        for (int32_t b = from; b < ends[p]; ++b) {
            Put(synLeft, b, Times(At(left, b), turn));
            Put(synRight, b, Times(At(right, b), turn));
        }
        from = ends[p];
    }
}

void KeepFormants(const TonalTables& t, double pitch, int32_t lifter, const double* left,
                  const double* right, double* synLeft, double* synRight, double* envelope) {
    const int32_t n = t.n;
    const int32_t half = n / 2;
    const int32_t bins = half + 1;
    double loudest = 0.0;
    for (int32_t k = 0; k < bins; ++k) {
        envelope[k] = Power(At(left, k)) + Power(At(right, k));
        loudest = std::max(loudest, envelope[k]);
    }
    if (!(loudest > 0.0)) return;
    const double floor = loudest * kEnvelopeFloor;
    double* real = t.real;
    double* imaginary = t.imaginary;
    for (int32_t k = 0; k < bins; ++k) envelope[k] = LogPositive(envelope[k] + floor);
    // The envelope follows the peaks, not the mean: a harmonic spectrum's
    // valleys would pull a plain cepstral smoothing down between partials,
    // by how much depending on their spacing. Each pass smooths the larger
    // of the log power and the last pass's envelope.
    double* logPower = envelope + bins;
    std::copy(envelope, envelope + bins, logPower);
    for (int32_t pass = 0; pass < kEnvelopePasses; ++pass) {
        // The log power as an even sequence, to its cepstrum and back with
        // the quefrencies past the lifter cut.
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = i <= half ? i : n - i;
            real[i] = pass == 0 ? logPower[k] : std::max(logPower[k], envelope[k]);
            imaginary[i] = 0.0;
        }
        FastFftForward(t.transform, real, imaginary);
        for (int32_t q = 0; q < n; ++q) {
            if (q > lifter && q < n - lifter) real[q] = 0.0;
            imaginary[q] = 0.0;
        }
        FastFftInverse(t.transform, real, imaginary);
        for (int32_t k = 0; k < bins; ++k) envelope[k] = real[k];
    }
    for (int32_t k = 0; k < bins; ++k) {
        const double x = std::min(static_cast<double>(k) * pitch, static_cast<double>(half));
        const auto below = std::min(static_cast<int32_t>(x), half - 1);
        const double f = x - static_cast<double>(below);
        const double shifted = envelope[below] + f * (envelope[below + 1] - envelope[below]);
        const double change =
            std::clamp(0.5 * (shifted - envelope[k]), -kFormantLimit, kFormantLimit);
        const double gain = ExpOf(change);
        synLeft[2 * k] *= gain;
        synLeft[2 * k + 1] *= gain;
        synRight[2 * k] *= gain;
        synRight[2 * k + 1] *= gain;
    }
}

}  // namespace aswf
