#include "vocal/centre_estimate.h"

#include <algorithm>
#include <cmath>

#include "core/maths.h"
#include "vocal/centre_taper.h"
#include "vocal/fft.h"

namespace aswf {
namespace {

// The level bound is this share of the phase limit, as a pan offset: at
// the default 20 degrees a bin whose channels differ by more than 8 degrees
// of pan (2.5 dB of level; L 0.8, R 0.6 is 8.1 degrees) keeps all of it. A
// source panned by level alone has no phase difference, so this bound is
// all that tells it from the centre.
constexpr double kLevelShare = 0.4;

// A level difference is forgiven where the phase differs too: sin^2 of the
// pan offset up to this many times sin^2 of half the phase difference. A
// weaker part that shares a bin with the voice moves the level by its
// relative amplitude times the cosine of their phase difference and the
// phase by the same times the sine, so a bound of 9 (a tangent of 1/3)
// keeps the voice in four bins of five where a part overlaps it; a source
// panned by level moves the level alone, and the mix around it little of
// the phase.
constexpr double kLevelPerPhase = 9.0;

// The common part's estimate counts the statistics of a bin's two
// neighbours on either side at half weight: a partial's window spreads it
// over about three bins, and two parts that share a bin differ in their
// neighbours, which is what tells their directions apart. On the quality
// benchmark a quarter weight takes 0.3 dB more of the voice but 1.2 dB of
// the part panned by 30 %, full weight 0.4 dB less of the voice.
constexpr int32_t kNeighbours = 2;
constexpr double kNeighbourWeight = 0.5;

// Diagonal loading of the neighbourhood's covariance, as a share of its mean
// power: it keeps the filter defined where the neighbourhood has one
// direction only, and the larger it is the more of a part panned by level
// the estimate mistakes for centre. On the quality benchmark this takes
// 15.6 dB of the voice and 0.9 dB of the part panned by 30 % over the mix;
// 0.0275 takes 1.0 dB of that part for 0.1 dB more of the voice.
constexpr double kLoading = 0.025;

// Doubles left between the transform's real and imaginary arrays, as in the
// exact engine's scratch: a multiple of 4096 bytes between them halves the
// transform's speed.
constexpr size_t kTransformGap = 64;

bool IsBlockLength(int32_t n) { return n >= 4 && (n & (n - 1)) == 0; }

// sin^2 of an angle in radians, 0 ... pi, through SinPiFolded.
double SineSquared(double angle) {
    const double s = SinPiFolded(angle / kPi);
    return s * s;
}

// The exact engine's taper (centre_taper.h), over sines rather than angles;
// squared arguments, so that a square root is taken only inside the taper.
double Taper(double value2, double bound2) {
    if (!(value2 < bound2)) return 0.0;
    if (value2 <= centre::kTaperStartSquared * bound2) return 1.0;
    // Rounding may put the taper's start a hair above 1.
    return std::min(1.0, centre::kTaperSlope - centre::kTaperSlope * std::sqrt(value2 / bound2));
}

}  // namespace

CentreLimits MakeCentreLimits(int32_t n, double sampleRate, double lowHz, double highHz,
                              double phaseLimit) {
    CentreLimits limits{};
    const int32_t bins = n / 2 + 1;
    // The exact engine's band rules: edges truncated toward zero, clamped to
    // 0 ... bins, and a NaN edge empties the band.
    const auto edge = [&](double hz, int32_t ifNan) {
        const double e = static_cast<double>(n) * hz / sampleRate;
        if (std::isnan(e)) return ifNan;
        if (!(e > 0.0)) return 0;
        if (!(e < static_cast<double>(bins))) return bins;
        return static_cast<int32_t>(e);
    };
    limits.lo = edge(lowHz, bins);
    limits.hi = edge(highHz, 0);
    if (!(phaseLimit > 0.0)) return limits;  // nothing is centre, NaN included
    // Beyond pi every phase difference is within the limit; the right-angle
    // cut in CentreWeight still applies.
    limits.phaseLimit2 = phaseLimit < kPi ? SineSquared(0.5 * phaseLimit) : 1.0;
    const double level = kLevelShare * phaseLimit;
    limits.levelLimit2 = level < 0.25 * kPi ? SineSquared(level) : 0.5;
    return limits;
}

namespace {

// The level test of CentreWeight for a bin of the given sin^2 of half its
// phase difference.
double LevelWeight(double powerL, double powerR, double product, double phase2,
                   const CentreLimits& limits) {
    const double psi = 2.0 * product / (powerL + powerR);
    const double forgiven = kLevelPerPhase * phase2;
    return Taper(0.5 - 0.5 * psi, std::max(limits.levelLimit2, forgiven));
}

}  // namespace

double CentreWeight(double powerL, double powerR, double crossRe, const CentreLimits& limits) {
    const double product = std::sqrt(powerL * powerR);
    if (!(product > 0.0)) return 0.0;  // a silent channel, or NaN
    const double cosine = crossRe / product;
    if (!(cosine > 0.0)) return 0.0;
    const double phase2 = 0.5 - 0.5 * cosine;
    const double phase = Taper(phase2, limits.phaseLimit2);
    if (phase == 0.0) return 0.0;
    return phase * LevelWeight(powerL, powerR, product, phase2, limits);
}

double PanWeight(double powerL, double powerR, double crossRe, const CentreLimits& limits) {
    if (!(limits.phaseLimit2 > 0.0)) return 0.0;  // no limit: nothing is centre
    const double product = std::sqrt(powerL * powerR);
    if (!(product > 0.0)) return 0.0;  // a silent channel, or NaN
    const double phase2 = std::min(1.0, std::max(0.0, 0.5 - 0.5 * crossRe / product));
    return LevelWeight(powerL, powerR, product, phase2, limits);
}

CommonFilter EstimateCommonFilter(double powerL, double powerR, double crossRe, double crossIm) {
    // The common part's power is the cross-spectrum's real part: what the
    // channels share in phase. Parts that do not share it average out of it.
    const double common = crossRe;
    const double loading = kLoading * 0.5 * (powerL + powerR);
    const double a = powerL + loading;
    const double b = powerR + loading;
    const double det = a * b - (crossRe * crossRe + crossIm * crossIm);
    if (!(common > 0.0) || !(det > 0.0)) return CommonFilter{};
    // common (1 1) adj(C) / det(C) of the loaded covariance C: the linear
    // estimate of least mean square error of a part in both channels alike.
    const double f = common / det;
    return CommonFilter{f * (b - crossRe), f * crossIm, f * (a - crossRe), -(f * crossIm)};
}

size_t EstimateTableSize(int32_t n) {
    return IsBlockLength(n) ? 2 * static_cast<size_t>(n) + 4 * static_cast<size_t>(n - 1) : 0;
}

size_t EstimateScratchSize(int32_t n) {
    return IsBlockLength(n)
               ? 2 * static_cast<size_t>(n) + kTransformGap + 8 * static_cast<size_t>(n / 2 + 1)
               : 0;
}

size_t EstimateIndexSize(int32_t n) { return IsBlockLength(n) ? static_cast<size_t>(n) : 0; }

void MakeEstimateTables(int32_t n, double* tables, int32_t* indices) {
    if (!IsBlockLength(n)) return;
    const double size = static_cast<double>(n);
    // sqrt(0.5 - 0.5 cos(2 pi i/n)) = sin(pi i/n); i/n is exact.
    for (int32_t i = 0; i < n; ++i) {
        const double w = SinPiFolded(static_cast<double>(i) / size);
        tables[i] = w;
        tables[n + i] = 0.5 * w;
    }
    // The layout MakeFftTwiddles gives: the stage of half-span h holds
    // e^(-i direction pi k/h), k = 0 ... h-1, from entry h - 1 on. Each is
    // SinPiFolded of an exact multiple j/n of 1/n, which the window already holds:
    // sin(pi k/h) = window[j] with j = k n/h, and cos(pi k/h) = SinPiFolded(1/2 -
    // j/n), window[n/2 - j], or for j past n/2 its own -SinPiFolded(j/n - 1/2).
    const double* sine = tables;
    const int32_t quarter = n / 2;
    double* forwardCos = tables + 2 * n;
    double* forwardSin = forwardCos + (n - 1);
    double* inverseCos = forwardSin + (n - 1);
    double* inverseSin = inverseCos + (n - 1);
    for (int32_t half = 1; half < n; half *= 2) {
        const int32_t step = n / half;
        for (int32_t k = 0; k < half; ++k) {
            const int32_t j = k * step;
            const double c = j <= quarter ? sine[quarter - j] : -sine[j - quarter];
            const double s = sine[j];
            forwardCos[half - 1 + k] = c;
            forwardSin[half - 1 + k] = -s;
            inverseCos[half - 1 + k] = c;
            inverseSin[half - 1 + k] = s;
        }
    }
    MakeFftReversal(n, indices);
}

EstimateWork EstimateWorkOver(int32_t n, const double* tables, const int32_t* indices,
                              double* scratch) {
    const double* twiddles = tables + 2 * n;
    EstimateWork work{};
    work.analysis = tables;
    work.synthesis = tables + n;
    work.forward = FftPlan{twiddles, twiddles + (n - 1), indices};
    work.inverse = FftPlan{twiddles + 2 * (n - 1), twiddles + 3 * (n - 1), indices};
    work.real = scratch;
    work.imaginary = scratch + n + kTransformGap;
    work.spectrum = work.imaginary + n;
    return work;
}

void EstimateCentreBlock(double* left, double* right, int32_t n, int32_t mode,
                         const CentreLimits& limits, const EstimateWork& work) {
    if (!IsBlockLength(n)) return;
    const int32_t bins = n / 2 + 1;
    const int32_t middle = n / 2;
    double* real = work.real;
    double* imaginary = work.imaginary;
    const int32_t* reversal = work.forward.reversal;

    // Both channels in one transform, left as the real part and right as
    // the imaginary part, placed straight into bit-reversed order.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t from = reversal[i];
        const double w = work.analysis[from];
        real[i] = left[from] * w;
        imaginary[i] = right[from] * w;
    }
    FftReorderedWithPlan(real, imaginary, n, 1, work.forward);

    // Each channel's half spectrum from the conjugate symmetry of a real
    // signal: L = (Z[k] + conj Z[n-k]) / 2, R = (Z[k] - conj Z[n-k]) / 2i.
    // Bins 0 and n/2 come out with exactly zero imaginary parts.
    double* leftRe = work.spectrum;
    double* leftIm = leftRe + bins;
    double* rightRe = leftIm + bins;
    double* rightIm = rightRe + bins;
    double* powerL = rightIm + bins;
    double* powerR = powerL + bins;
    double* cross = powerR + bins;
    double* crossIm = cross + bins;
    for (int32_t k = 0; k <= middle; ++k) {
        const int32_t j = (n - k) & (n - 1);
        leftRe[k] = 0.5 * (real[k] + real[j]);
        leftIm[k] = 0.5 * (imaginary[k] - imaginary[j]);
        rightRe[k] = 0.5 * (imaginary[k] + imaginary[j]);
        rightIm[k] = 0.5 * (real[j] - real[k]);
        powerL[k] = leftRe[k] * leftRe[k] + leftIm[k] * leftIm[k];
        powerR[k] = rightRe[k] * rightRe[k] + rightIm[k] * rightIm[k];
        cross[k] = leftRe[k] * rightRe[k] + leftIm[k] * rightIm[k];
        crossIm[k] = leftIm[k] * rightRe[k] - leftRe[k] * rightIm[k];
    }

    // Outside the band nothing is centre. The neighbours' statistics are
    // the input's on both sides of k: the loop writes only the spectrum.
    for (int32_t k = 0; k <= middle; ++k) {
        double centreRe = 0.0;
        double centreIm = 0.0;
        if (k >= limits.lo && k < limits.hi) {
            double sumL = powerL[k];
            double sumR = powerR[k];
            double sumRe = cross[k];
            double sumIm = crossIm[k];
            const int32_t first = std::max(0, k - kNeighbours);
            const int32_t last = std::min(middle, k + kNeighbours);
            for (int32_t j = first; j <= last; ++j) {
                if (j == k) continue;
                sumL = sumL + kNeighbourWeight * powerL[j];
                sumR = sumR + kNeighbourWeight * powerR[j];
                sumRe = sumRe + kNeighbourWeight * cross[j];
                sumIm = sumIm + kNeighbourWeight * crossIm[j];
            }
            // A bin whose neighbourhood shares nothing in phase has no
            // centre, whatever the bin alone looks like: two parts apart can
            // meet in one bin at any phase.
            if (sumRe > 0.0) {
                const CommonFilter f = EstimateCommonFilter(sumL, sumR, sumRe, sumIm);
                const double w = CentreWeight(powerL[k], powerR[k], cross[k], limits);
                centreRe = w * (0.5 * (leftRe[k] + rightRe[k]));
                centreIm = w * (0.5 * (leftIm[k] + rightIm[k]));
                // What the decision leaves, the estimate of the common part
                // takes, unless the bin is a part panned by level.
                const double rest = (1.0 - w) * PanWeight(powerL[k], powerR[k], cross[k], limits);
                const double estimateRe = f.leftRe * leftRe[k] - f.leftIm * leftIm[k] +
                                          f.rightRe * rightRe[k] - f.rightIm * rightIm[k];
                const double estimateIm = f.leftRe * leftIm[k] + f.leftIm * leftRe[k] +
                                          f.rightRe * rightIm[k] + f.rightIm * rightRe[k];
                centreRe = centreRe + rest * estimateRe;
                centreIm = centreIm + rest * estimateIm;
            }
        }
        if (mode == 1) {
            leftRe[k] = leftRe[k] - centreRe;
            leftIm[k] = leftIm[k] - centreIm;
            rightRe[k] = rightRe[k] - centreRe;
            rightIm[k] = rightIm[k] - centreIm;
        } else {
            leftRe[k] = centreRe;
            leftIm[k] = centreIm;
            rightRe[k] = centreRe;
            rightIm[k] = centreIm;
        }
    }

    // Z = L + iR again, with its upper half the conjugate mirror
    // conj(L) + i conj(R), so that the inverse gives left in its real part
    // and right in its imaginary part.
    for (int32_t k = 0; k <= middle; ++k) {
        const int32_t to = reversal[k];
        real[to] = leftRe[k] - rightIm[k];
        imaginary[to] = leftIm[k] + rightRe[k];
        if (k > 0 && k < middle) {
            const int32_t mirror = reversal[n - k];
            real[mirror] = leftRe[k] + rightIm[k];
            imaginary[mirror] = rightRe[k] - leftIm[k];
        }
    }
    FftReorderedWithPlan(real, imaginary, n, -1, work.inverse);
    for (int32_t i = 0; i < n; ++i) {
        const double w = work.synthesis[i];
        left[i] = real[i] * w;
        right[i] = imaginary[i] * w;
    }
}

}  // namespace aswf
