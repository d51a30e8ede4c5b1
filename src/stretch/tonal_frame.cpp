/*
 * Windows and transforms stereo frames, turns their bins to new phases and adds the result back
 * into an output buffer. Data runs from AnalyseFrame through LockPhases, then KeepFormants where
 * the envelope is to be held, to SynthesiseFrame. Nothing is stored here: the caller owns the
 * tables, the scratch and the synthesis spectra, and the latter carry the phases from one frame to
 * the next, so LockPhases has to see frames in order. KeepFormants may scale those spectra in
 * place because its gains are positive and LockPhases takes only angles from the previous frame.
 */
#include "stretch/tonal_frame.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/maths.h"

namespace aswf {
namespace {

// A partial's peak must lie within 120 dB of the frame's loudest; below,
// the bins join the region of a louder peak.
constexpr double kPeakFloor = 1e-12;
// The envelope is taken of the power plus 100 dB below the frame's
// loudest, so that silent bins do not pull it to minus infinity.
constexpr double kEnvelopeFloor = 1e-10;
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

// The test is strict towards lower bins and not towards higher ones, so a plateau yields one peak,
// its first bin: of powers 1, 5, 5, 1 only the first 5 passes. Two peaks are therefore at least
// three bins apart.
inline bool IsPeak(const double* power, int32_t bins, int32_t k, double floor) {
    const double p = power[k];
    // Written as negations so that a NaN power is rejected too.
    if (!(p >= floor) || !(p > 0.0)) return false;
    for (int32_t d = 1; d <= 2; ++d) {
        if (k - d >= 0 && !(p > power[k - d])) return false;
        if (k + d < bins && !(p >= power[k + d])) return false;
    }
    return true;
}

// The first bin of the lowest power strictly between two peaks.
int32_t LowestBetween(const double* power, int32_t from, int32_t to) {
    // Needs a bin between the peaks, which the spacing IsPeak gives guarantees. Ties keep the
    // lower bin.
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
    // A zero bin has no phase to measure or continue, so the region keeps its analysis phases, as
    // after a silent frame.
    if (!(Power(x) > 0.0) || !(Power(lag) > 0.0) || !(Power(before) > 0.0)) {
        return Complex{1.0, 0.0};
    }
    const double binFrequency = kTwoPi * static_cast<double>(k) / static_cast<double>(n);
    const double hop = static_cast<double>(step.hop);
    // The angle of this product is the phase advance over hop source frames, known only modulo a
    // full turn. Taking off the advance of the bin's centre and wrapping leaves the partial's
    // offset from that centre. With n = 1024, k = 64 and hop = 128 the centre advances eight whole
    // turns, so a measured 0.64 radians means 0.64 / 128 = 0.005 radians per frame above it. hop
    // must not be zero.
    const Complex turn = TimesConjugate(x, lag);
    const double deviation = WrapPhase(Atan2(turn.im, turn.re) - binFrequency * hop);
    const double frequency = binFrequency + deviation / hop;
    // The last synthesis phase less the present analysis phase; adding the advance over
    // synthesisHop gives the rotation that continues the partial smoothly.
    const Complex held = TimesConjugate(before, x);
    double difference =
        WrapPhase(Atan2(held.im, held.re) + frequency * static_cast<double>(step.synthesisHop));
    // atTarget is the difference that would be left at the target if the partial ran on
    // uncorrected, and this frame takes off its share. With 0.9 radians left and remaining at 3,
    // 0.3 goes now; if the caller counts down, the next two frames take 0.3 each. At zero or below
    // the phase runs free.
    if (step.remaining > 0) {
        const double atTarget =
            WrapPhase(difference + frequency * static_cast<double>(step.targetOut - step.targetIn));
        difference -= atTarget / static_cast<double>(step.remaining);
    }
    const SinCos sc = SinCosOf(difference);
    return Complex{sc.cos, sc.sin};
}

}  // namespace

// Three runs of n (sine, analysis window, synthesis window), then four twiddle runs of n - 1: 108
// doubles for n = 16. TonalTablesOver relies on the same order.
size_t TonalTableSize(int32_t n) { return 3 * static_cast<size_t>(n) + 4 * (n - 1); }

size_t TonalIndexSize(int32_t n) { return static_cast<size_t>(n); }

size_t TonalScratchSize(int32_t n) { return 2 * static_cast<size_t>(n); }

void MakeTonalTables(int32_t n, double* tables, int32_t* indices) {
    const double size = static_cast<double>(n);
    double* sine = tables;  // sin(pi i/n)
    double* analysis = tables + n;
    double* synthesis = tables + 2 * n;
    for (int32_t i = 0; i < n; ++i) {
        sine[i] = SinPiFolded(static_cast<double>(i) / size);
        // 0.5 - 0.5 cos(2 pi i/n) = sin^2(pi i/n).
        analysis[i] = sine[i] * sine[i];
        // Both windows together weigh a sample by sin^4 / 3. Eight frames overlap at a hop of n/8
        // and sin^4 averages 3/8, so the weights add up to 1.
        synthesis[i] = analysis[i] / 3.0;
    }
    // The layout MakeFftTwiddles gives, from the sine table: the stage of
    // half-span h holds e^(-i direction pi k/h) from entry h - 1 on.
    const int32_t rightAngle = n / 2;
    double* forwardCos = tables + 3 * n;
    double* forwardSin = forwardCos + (n - 1);
    double* inverseCos = forwardSin + (n - 1);
    double* inverseSin = inverseCos + (n - 1);
    // Stages of 1, 2, 4 up to n/2 entries fill exactly n - 1 places.
    for (int32_t half = 1; half < n; half *= 2) {
        const int32_t step = n / half;
        for (int32_t k = 0; k < half; ++k) {
            const int32_t j = k * step;
            // The cosine is the sine a quarter turn away, negated past the right angle. For n =
            // 16, half = 4, k = 3, j is 12 and the value is -sine[4] = -0.7071, which is cos(3
            // pi/4).
            const double c = j <= rightAngle ? sine[rightAngle - j] : -sine[j - rightAngle];
            forwardCos[half - 1 + k] = c;
            forwardSin[half - 1 + k] = -sine[j];
            inverseCos[half - 1 + k] = c;
            inverseSin[half - 1 + k] = sine[j];
        }
    }
    MakeFftReversal(n, indices);
}

// Copies nothing: the result points into tables and indices, which must outlive it. Both
// directions share one reversal table.
TonalTables TonalTablesOver(int32_t n, const double* tables, const int32_t* indices) {
    const double* twiddles = tables + 3 * n;
    TonalTables t{};
    t.n = n;
    t.analysis = tables + n;
    t.synthesis = tables + 2 * n;
    t.forward = FftPlan{twiddles, twiddles + (n - 1), indices};
    t.inverse = FftPlan{twiddles + 2 * (n - 1), twiddles + 3 * (n - 1), indices};
    return t;
}

void AnalyseFrame(const TonalTables& t, const StereoFrame* frames, double* scratch, double* left,
                  double* right) {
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
    double* real = scratch;
    double* imaginary = scratch + n;
    const int32_t* reversal = t.forward.reversal;
    for (int32_t i = 0; i < n; ++i) {
        // Windowing in bit-reversed order hands the transform its input already reordered and
        // saves a separate pass.
        const int32_t r = reversal[i];
        real[i] = frames[r].left * t.analysis[r];
        imaginary[i] = frames[r].right * t.analysis[r];
    }
    FftReorderedWithPlan(real, imaginary, n, 1, t.forward);
    // Left was the real part and right the imaginary: each is the
    // conjugate-symmetric part of the joint spectrum.
    for (int32_t k = 0; k < bins; ++k) {
        // The mirror bin, -k modulo n; the mask works because n is a power of two. For n = 16, bin
        // 3 pairs with 13, while 0 and 8 pair with themselves and so get zero imaginary parts.
        const int32_t m = (n - k) & (n - 1);
        Put(left, k, Complex{0.5 * (real[k] + real[m]), 0.5 * (imaginary[k] - imaginary[m])});
        Put(right, k, Complex{0.5 * (imaginary[k] + imaginary[m]), 0.5 * (real[m] - real[k])});
    }
}

void SynthesiseFrame(const TonalTables& t, const double* left, const double* right, double* scratch,
                     StereoFrame* out) {
    const int32_t n = t.n;
    const int32_t half = n / 2;
    double* real = scratch;
    double* imaginary = scratch + n;
    const int32_t* reversal = t.inverse.reversal;
    // The joint spectrum left + i right, with left and right conjugate
    // symmetric; the bins at 0 and n/2 of a real signal are real.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = reversal[i];
        // LockPhases may have turned these two bins off the real axis; only their real parts are
        // used, which keeps the channels from leaking into each other.
        if (r == 0 || r == half) {
            real[i] = left[2 * r];
            imaginary[i] = right[2 * r];
        } else if (r < half) {
            const Complex l = At(left, r), q = At(right, r);
            real[i] = l.re - q.im;
            imaginary[i] = l.im + q.re;
        } else {
            const Complex l = At(left, n - r), q = At(right, n - r);
            real[i] = l.re + q.im;
            imaginary[i] = q.re - l.im;
        }
    }
    FftReorderedWithPlan(real, imaginary, n, -1, t.inverse);
    for (int32_t i = 0; i < n; ++i) {
        // Adds rather than stores, since neighbouring frames overlap; the caller must clear out
        // before the first frame that reaches it.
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
    // Covers a reset and a silent frame. Silence leaves zeros in the synthesis spectra, so
    // PeakRotation lets the next sounding frame start from its own phases.
    if (count == 0) {
        std::copy(left, left + 2 * bins, synLeft);
        std::copy(right, right + 2 * bins, synRight);
        return;
    }
    int32_t from = 0;
    for (int32_t p = 0; p < count; ++p) {
        const int32_t k = peaks[p];
        // The end is exclusive, so the lowest bin goes to the upper peak: with peaks at 10 and 16
        // and the minimum at 13, the first region is 0 to 12 and the next starts at 13. The
        // regions cover every bin once.
        const int32_t to = p + 1 < count ? LowestBetween(power, k, peaks[p + 1]) : bins;
        // Read before the region is written: the peak's bin is in it.
        const Complex turn =
            PeakRotation(n, k, step, left, right, lagLeft, lagRight, synLeft, synRight);
        for (int32_t b = from; b < to; ++b) {
            Put(synLeft, b, Times(At(left, b), turn));
            Put(synRight, b, Times(At(right, b), turn));
        }
        from = to;
    }
}

void KeepFormants(const TonalTables& t, double pitch, int32_t lifter, const double* left,
                  const double* right, double* synLeft, double* synRight, double* scratch,
                  double* envelope) {
    const int32_t n = t.n;
    const int32_t half = n / 2;
    const int32_t bins = half + 1;
    double loudest = 0.0;
    for (int32_t k = 0; k < bins; ++k) {
        envelope[k] = Power(At(left, k)) + Power(At(right, k));
        loudest = std::max(loudest, envelope[k]);
    }
    // Silent analysis has no envelope, and the synthesis spectra stay as they are.
    if (!(loudest > 0.0)) return;
    const double floor = loudest * kEnvelopeFloor;
    double* real = scratch;
    double* imaginary = scratch + n;
    const int32_t* reversal = t.forward.reversal;
    for (int32_t k = 0; k < bins; ++k) envelope[k] = LogPositive(envelope[k] + floor);
    // The log power as an even sequence, to its cepstrum and back with the
    // quefrencies past the lifter cut.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = reversal[i];
        // Bins above n/2 mirror those below, which makes the sequence even and its transform real.
        real[i] = envelope[r <= half ? r : n - r];
        imaginary[i] = 0.0;
    }
    FftReorderedWithPlan(real, imaginary, n, 1, t.forward);
    for (int32_t q = 0; q < n; ++q) {
        // Both mirrored ends are kept so that the smoothed envelope stays real: n = 1024 and
        // lifter = 30 clear 31 to 993.
        if (q > lifter && q < n - lifter) real[q] = 0.0;
        imaginary[q] = 0.0;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = reversal[i];
        // Swapping only when i is below r exchanges each pair once; a second swap would undo the
        // first. The imaginary part is all zeros and needs no reordering.
        if (i < r) std::swap(real[i], real[r]);
    }
    FftReorderedWithPlan(real, imaginary, n, -1, t.inverse);
    for (int32_t k = 0; k < bins; ++k) envelope[k] = real[k];
    for (int32_t k = 0; k < bins; ++k) {
        const double x = std::min(static_cast<double>(k) * pitch, static_cast<double>(half));
        // Capped so that below + 1 stays a valid bin. With half = 8 and pitch 1.5, bin 5 reads at
        // 7.5, midway between 7 and 8; bin 6 would read at 9, is held to 8, and gets below = 7
        // with f = 1.
        const auto below = std::min(static_cast<int32_t>(x), half - 1);
        const double f = x - static_cast<double>(below);
        const double shifted = envelope[below] + f * (envelope[below + 1] - envelope[below]);
        // The envelope is a log of power, so half the difference is a log of amplitude: a power
        // ratio of 4 gives a gain of 2.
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
