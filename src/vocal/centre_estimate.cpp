#include "vocal/centre_estimate.h"

#include <algorithm>
#include <cmath>

#include "core/fast_fft.h"
#include "core/maths.h"
#include "vocal/centre_taper.h"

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

// Each channel's centre share is smoothed over a bin and its two
// neighbours, 1/4 1/2 1/4: where two parts meet in a bin at a phase that
// makes them look centre, its neighbours outvote it. On the full
// arrangement of the quality benchmark this keeps the images of the guitars
// panned by level 0.2 to 0.3 dB closer to theirs (6.5 dB of 7.0 for the one
// at 30 %) and takes 0.25 dB more of the voice, for 0.5 dB of each
// guitar's level.

// The centre's share of a neighbourhood counts the statistics of a bin's
// two neighbours on either side at half weight: a partial's window spreads
// it over about three bins, and two parts that share a bin differ in their
// neighbours, which is what tells their directions apart. On the full
// arrangement of the quality benchmark one neighbour each side leaves
// 0.7 dB more of the voice and keeps 0.3 dB more of the guitar panned by
// 30 %; four take 0.35 dB more of the voice and 0.35 dB more of the guitar.
constexpr int32_t kNeighbours = 2;
constexpr double kNeighbourWeight = 0.5;

// Doubles left between the transform's real and imaginary arrays, as in the
// exact engine's scratch: a multiple of 4096 bytes between them halves the
// transform's speed.
constexpr size_t kTransformGap = 64;

bool IsBlockLength(int32_t n) { return IsFastFftLength(n); }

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
    // A pan offset is at most pi/4, where one channel is silent and sin^2 is
    // 1/2: a bound at or past it is held there.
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

double NeighbourhoodCentre(double powerL, double powerR, double crossRe, double crossIm) {
    if (!(crossRe > 0.0)) return 0.0;  // nothing shared in phase, or NaN
    // The sides' covariance is what is left once the centre's c J is taken
    // from the neighbourhood's: positive semi-definite up to
    // c = det / P(L - R), where it is a single direction. A part panned by
    // level beside the voice is such a direction, and this bound is then
    // the voice's power exactly, where crossRe would count the part's
    // product L R as centre too. Parts each in one channel alone leave
    // crossRe the smaller.
    const double difference = powerL + powerR - 2.0 * crossRe;
    if (!(difference > 0.0)) return crossRe;  // the channels alike
    const double det = powerL * powerR - (crossRe * crossRe + crossIm * crossIm);
    return std::min(crossRe, std::max(0.0, det) / difference);
}

// The two windows, then the transform's twiddles.
size_t EstimateTableSize(int32_t n) {
    return IsBlockLength(n) ? 2 * static_cast<size_t>(n) + FastFftTableSize(n) : 0;
}

// The transform's two arrays with the gap between them, the spectra, then
// the transform's own scratch.
size_t EstimateScratchSize(int32_t n) {
    return IsBlockLength(n) ? 2 * static_cast<size_t>(n) + kTransformGap +
                                  8 * static_cast<size_t>(n / 2 + 1) + FastFftScratchSize(n)
                            : 0;
}

void MakeEstimateTables(int32_t n, double* tables) {
    if (!IsBlockLength(n)) return;
    const double size = static_cast<double>(n);
    // sqrt(0.5 - 0.5 cos(2 pi i/n)) = sin(pi i/n); i/n is exact.
    for (int32_t i = 0; i < n; ++i) {
        const double w = SinPiFolded(static_cast<double>(i) / size);
        tables[i] = w;
        tables[n + i] = 0.5 * w;
    }
    MakeFastFftTables(n, tables + 2 * n);
}

EstimateWork EstimateWorkOver(int32_t n, const double* tables, double* scratch) {
    EstimateWork work{};
    work.analysis = tables;
    work.synthesis = tables + n;
    work.real = scratch;
    work.imaginary = scratch + n + kTransformGap;
    work.spectrum = work.imaginary + n;
    work.transform = FastFftPlanOver(n, tables + 2 * n, work.spectrum + 8 * (n / 2 + 1));
    return work;
}

namespace {

// The eight arrays, one after another, that EstimateScratchSize counts.
BlockSpectra SpectraOver(double* spectrum, int32_t bins) {
    BlockSpectra s{};
    s.leftRe = spectrum;
    s.leftIm = s.leftRe + bins;
    s.rightRe = s.leftIm + bins;
    s.rightIm = s.rightRe + bins;
    s.powerL = s.rightIm + bins;
    s.powerR = s.powerL + bins;
    s.cross = s.powerR + bins;
    s.crossIm = s.cross + bins;
    return s;
}

// The channels' powers and cross-spectrum summed over a bin's neighbourhood.
struct Covariance {
    double powerL;
    double powerR;
    double crossRe;
    double crossIm;
};

// Both channels in one transform, left as the real part and right as the
// imaginary part.
void WindowAndTransform(const double* left, const double* right, int32_t n,
                        const EstimateWork& work) {
    for (int32_t i = 0; i < n; ++i) {
        const double w = work.analysis[i];
        work.real[i] = left[i] * w;
        work.imaginary[i] = right[i] * w;
    }
    FastFftForward(work.transform, work.real, work.imaginary);
}

// Each channel's half spectrum from the conjugate symmetry of a real
// signal: L = (Z[k] + conj Z[n-k]) / 2, R = (Z[k] - conj Z[n-k]) / 2i, with
// bins 0 and n/2 exactly real. The statistics are taken in the same pass,
// while the bin is at hand.
void SplitChannels(const double* real, const double* imaginary, int32_t n, const BlockSpectra& s) {
    const int32_t middle = n / 2;
    for (int32_t k = 0; k <= middle; ++k) {
        const int32_t j = (n - k) & (n - 1);
        s.leftRe[k] = 0.5 * (real[k] + real[j]);
        s.leftIm[k] = 0.5 * (imaginary[k] - imaginary[j]);
        s.rightRe[k] = 0.5 * (imaginary[k] + imaginary[j]);
        s.rightIm[k] = 0.5 * (real[j] - real[k]);
        s.powerL[k] = s.leftRe[k] * s.leftRe[k] + s.leftIm[k] * s.leftIm[k];
        s.powerR[k] = s.rightRe[k] * s.rightRe[k] + s.rightIm[k] * s.rightIm[k];
        s.cross[k] = s.leftRe[k] * s.rightRe[k] + s.leftIm[k] * s.rightIm[k];
        s.crossIm[k] = s.leftIm[k] * s.rightRe[k] - s.leftRe[k] * s.rightIm[k];
    }
}

// Bin k's own statistics, then its neighbours' at kNeighbourWeight from the
// lowest up, as far as the spectrum reaches.
Covariance NeighbourhoodCovariance(const BlockSpectra& s, int32_t k, int32_t middle) {
    Covariance sum{s.powerL[k], s.powerR[k], s.cross[k], s.crossIm[k]};
    const int32_t first = std::max(0, k - kNeighbours);
    const int32_t last = std::min(middle, k + kNeighbours);
    for (int32_t j = first; j <= last; ++j) {
        if (j == k) continue;
        sum.powerL = sum.powerL + kNeighbourWeight * s.powerL[j];
        sum.powerR = sum.powerR + kNeighbourWeight * s.powerR[j];
        sum.crossRe = sum.crossRe + kNeighbourWeight * s.cross[j];
        sum.crossIm = sum.crossIm + kNeighbourWeight * s.crossIm[j];
    }
    return sum;
}

// The centre's power in bin k, a bin in the band: by the bin's own
// CentreWeight w the power of its mid (L + R) / 2, and of what w leaves the
// neighbourhood's centre share of the bin's power.
double BinCentrePower(const BlockSpectra& s, int32_t k, int32_t middle,
                      const CentreLimits& limits) {
    if (!(limits.phaseLimit2 > 0.0)) return 0.0;  // no limit: nothing is centre
    const Covariance around = NeighbourhoodCovariance(s, k, middle);
    const double centre =
        NeighbourhoodCentre(around.powerL, around.powerR, around.crossRe, around.crossIm);
    // A bin whose neighbourhood shares nothing in phase has no centre,
    // whatever the bin alone looks like: two parts apart can meet in one
    // bin at any phase.
    if (!(centre > 0.0)) return 0.0;
    const double w = CentreWeight(s.powerL[k], s.powerR[k], s.cross[k], limits);
    // At most 1: crossRe is at most the geometric mean of the powers.
    const double share = centre / (0.5 * (around.powerL + around.powerR));
    const double midRe = 0.5 * (s.leftRe[k] + s.rightRe[k]);
    const double midIm = 0.5 * (s.leftIm[k] + s.rightIm[k]);
    // The bin's power as its channels' harmonic mean, 2 PL PR / (PL + PR):
    // the channels' own where they agree, twice the quieter one's where they
    // are far apart. On the full arrangement of the quality benchmark the
    // quieter channel's alone leaves 0.65 dB more of the voice and keeps
    // 0.3 dB more of the guitar panned by 30 %; the geometric mean takes
    // 0.25 dB more of the voice for 0.15 dB of that guitar.
    const double sum = s.powerL[k] + s.powerR[k];
    const double power = sum > 0.0 ? 2.0 * (s.powerL[k] * s.powerR[k]) / sum : 0.0;
    return w * (midRe * midRe + midIm * midIm) + (1.0 - w) * (share * power);
}

// The share of a channel's bin of power p that is centre, 0 ... 1: none of
// a bin where nothing is centre, silent or not.
double CentreShare(double centre, double p) {
    if (!(centre > 0.0)) return 0.0;
    return p > centre ? centre / p : 1.0;
}

}  // namespace

void SeparateCentre(const BlockSpectra& s, int32_t middle, int32_t mode,
                    const CentreLimits& limits) {
    for (int32_t k = 0; k <= middle; ++k) {
        const double centre =
            k >= limits.lo && k < limits.hi ? BinCentrePower(s, k, middle, limits) : 0.0;
        s.shareL[k] = CentreShare(centre, s.powerL[k]);
        s.shareR[k] = CentreShare(centre, s.powerR[k]);
    }
    for (int32_t k = 0; k <= middle; ++k) {
        double shareL = s.shareL[k];
        double shareR = s.shareR[k];
        // Outside the band nothing is centre, its edge bins included.
        if (k > 0 && k < middle && k >= limits.lo && k < limits.hi) {
            shareL = 0.5 * shareL + 0.25 * (s.shareL[k - 1] + s.shareL[k + 1]);
            shareR = 0.5 * shareR + 0.25 * (s.shareR[k - 1] + s.shareR[k + 1]);
        }
        // Each channel keeps its own gain: what is not centre keeps the
        // level between the channels it had, where a centre taken from both
        // alike would leave a part panned by level narrower.
        const double gainL = mode == 1 ? 1.0 - shareL : shareL;
        const double gainR = mode == 1 ? 1.0 - shareR : shareR;
        s.leftRe[k] = s.leftRe[k] * gainL;
        s.leftIm[k] = s.leftIm[k] * gainL;
        s.rightRe[k] = s.rightRe[k] * gainR;
        s.rightIm[k] = s.rightIm[k] * gainR;
    }
}

namespace {

// Z = L + iR again, with its upper half the conjugate mirror
// conj(L) + i conj(R), so that the inverse gives left in its real part and
// right in its imaginary part.
void MergeChannels(const BlockSpectra& s, int32_t n, const EstimateWork& work) {
    const int32_t middle = n / 2;
    for (int32_t k = 0; k <= middle; ++k) {
        work.real[k] = s.leftRe[k] - s.rightIm[k];
        work.imaginary[k] = s.leftIm[k] + s.rightRe[k];
        if (k > 0 && k < middle) {
            work.real[n - k] = s.leftRe[k] + s.rightIm[k];
            work.imaginary[n - k] = s.rightRe[k] - s.leftIm[k];
        }
    }
}

// Back to the block, windowed for the overlap-add at a hop of n/4.
void TransformAndWindow(double* left, double* right, int32_t n, const EstimateWork& work) {
    FastFftInverse(work.transform, work.real, work.imaginary);
    for (int32_t i = 0; i < n; ++i) {
        const double w = work.synthesis[i];
        left[i] = work.real[i] * w;
        right[i] = work.imaginary[i] * w;
    }
}

}  // namespace

void EstimateCentreBlock(double* left, double* right, int32_t n, int32_t mode,
                         const CentreLimits& limits, const EstimateWork& work) {
    if (!IsBlockLength(n)) return;
    BlockSpectra spectra = SpectraOver(work.spectrum, n / 2 + 1);
    // The transform's arrays are free between the split and the merge.
    spectra.shareL = work.real;
    spectra.shareR = work.imaginary;
    WindowAndTransform(left, right, n, work);
    SplitChannels(work.real, work.imaginary, n, spectra);
    SeparateCentre(spectra, n / 2, mode, limits);
    MergeChannels(spectra, n, work);
    TransformAndWindow(left, right, n, work);
}

}  // namespace aswf
