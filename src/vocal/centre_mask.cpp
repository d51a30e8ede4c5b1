#include "vocal/centre_mask.h"

#include <cmath>

#include "core/fft.h"
#include "core/numeric.h"
#include "vocal/centre_mask_parts.h"
#include "vocal/centre_taper.h"

namespace aswf {
namespace {

using centre::IsBlockLength;

// A band edge in bins, truncated toward zero and clamped to 0 ... bins.
// A NaN edge leaves the band empty, whichever edge it is.
int32_t BandEdge(int32_t n, double hz, double sampleRate, int32_t bins, int32_t ifNan) {
    const double edge = static_cast<double>(n) * hz / sampleRate;
    if (std::isnan(edge)) return ifNan;
    if (!(edge > 0.0)) return 0;
    if (!(edge < static_cast<double>(bins))) return bins;
    int32_t bin = 0;
    TruncToInt32(edge, &bin);
    return bin;
}

// The reference form's half spectrum (its upper half the conjugate mirror of
// the lower), with every bin stored where the transform's bit reversal would
// move it: the same values, one pass fewer.
void HalfSpectrumReordered(const double* magnitude, const double* phase, double* real,
                           double* imaginary, int32_t n, const int32_t* reversal) {
    const int32_t middle = n / 2;
    for (int32_t k = 0; k <= middle; ++k) {
        const double re = magnitude[k] * std::cos(phase[k]);
        const double im = magnitude[k] * std::sin(phase[k]);
        real[reversal[k]] = re;
        imaginary[reversal[k]] = im;
        if (k > 0 && k < middle) {
            real[reversal[n - k]] = re;
            imaginary[reversal[n - k]] = -im;
        }
    }
}

// The cosine of the phase difference, wrapped into -pi ... pi: 0 beyond the
// limit or a right angle, tapered to 0 over the limit's last fifth.
double CentreWeight(double phaseL, double phaseR, double phaseLimit) {
    double d = phaseL - phaseR;
    if (d < -kPi) {
        d = d + kTwoPi;
    } else if (d > kPi) {
        d = d - kTwoPi;
    }
    const double a = std::fabs(d);
    if (!(a < phaseLimit)) return 0.0;
    const double c = std::cos(d);
    if (c < 0.0) return 0.0;
    if (a > centre::kTaperStart * phaseLimit) {
        return c * (centre::kTaperSlope - centre::kTaperSlope * a / phaseLimit);
    }
    return c;
}

// Both channels times the window, in place: once before the analysis and
// once after the synthesis.
void WindowBoth(double* blockL, double* blockR, const double* window, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const double w = window[i];
        blockL[i] = blockL[i] * w;
        blockR[i] = blockR[i] * w;
    }
}

// One channel's magnitude and phase, the block copied straight into
// bit-reversed order: the same data the transform's exchanges would produce.
void AnalyseChannel(const double* block, double* magnitude, double* phase, int32_t n,
                    const CentreWork& work) {
    const int32_t* reversal = work.forward.reversal;
    for (int32_t i = 0; i < n; ++i) {
        work.real[i] = block[reversal[i]];
        work.imaginary[i] = 0.0;
    }
    FftReorderedWithPlan(work.real, work.imaginary, n, 1, work.forward);
    centre::Spectrum(work.real, work.imaginary, magnitude, phase, n / 2 + 1);
}

// One channel back from its masked magnitudes and its phases: the real part
// of the inverse.
void SynthesiseChannel(double* block, const double* magnitude, const double* phase, int32_t n,
                       const CentreWork& work) {
    HalfSpectrumReordered(magnitude, phase, work.real, work.imaginary, n, work.inverse.reversal);
    FftReorderedWithPlan(work.real, work.imaginary, n, -1, work.inverse);
    for (int32_t i = 0; i < n; ++i) block[i] = work.real[i];
}

// Doubles left between the transform's real and imaginary arrays. With the
// arrays a multiple of 4096 bytes apart, a load from one right after a store
// to the other at the same index looks to the processor as if it might
// depend on that store (4K aliasing), and the transform ran at half speed.
constexpr size_t kTransformGap = 64;

}  // namespace

void MaskCentre(double* magnitudeL, double* magnitudeR, const double* phaseL, const double* phaseR,
                int32_t n, int32_t mode, double sampleRate, double lowHz, double highHz,
                double phaseLimit) {
    const int32_t bins = n / 2 + 1;
    const int32_t lo = BandEdge(n, lowHz, sampleRate, bins, bins);
    const int32_t hi = BandEdge(n, highHz, sampleRate, bins, 0);
    for (int32_t k = 0; k < bins; ++k) {
        const double r = k >= lo && k < hi ? CentreWeight(phaseL[k], phaseR[k], phaseLimit) : 0.0;
        const double gain = mode == 1 ? 1.0 - r : r;
        magnitudeL[k] = magnitudeL[k] * gain;
        magnitudeR[k] = magnitudeR[k] * gain;
    }
}

size_t CentreTableSize(int32_t n) {
    return IsBlockLength(n) ? static_cast<size_t>(n) + 4 * static_cast<size_t>(n - 1) : 0;
}

size_t CentreScratchSize(int32_t n) {
    return IsBlockLength(n)
               ? 2 * static_cast<size_t>(n) + kTransformGap + 4 * static_cast<size_t>(n / 2 + 1)
               : 0;
}

size_t CentreIndexSize(int32_t n) { return IsBlockLength(n) ? static_cast<size_t>(n) : 0; }

void MakeCentreTables(int32_t n, double* tables, int32_t* indices) {
    if (!IsBlockLength(n)) return;
    centre::ForEachWindowValue(n, [&](int32_t i, double w) { tables[i] = w; });
    double* twiddles = tables + n;
    MakeFftTwiddles(n, 1, twiddles, twiddles + (n - 1));
    MakeFftTwiddles(n, -1, twiddles + 2 * (n - 1), twiddles + 3 * (n - 1));
    MakeFftReversal(n, indices);
}

CentreWork CentreWorkOver(int32_t n, const double* tables, const int32_t* indices,
                          double* scratch) {
    const int32_t bins = n / 2 + 1;
    const double* twiddles = tables + n;
    const FftPlan forward{twiddles, twiddles + (n - 1), indices};
    const FftPlan inverse{twiddles + 2 * (n - 1), twiddles + 3 * (n - 1), indices};
    double* imaginary = scratch + n + kTransformGap;
    double* spectra = imaginary + n;
    return CentreWork{tables,
                      forward,
                      inverse,
                      scratch,
                      imaginary,
                      spectra,
                      spectra + bins,
                      spectra + 2 * bins,
                      spectra + 3 * bins};
}

void CancelCentre(double* blockL, double* blockR, int32_t mode, double sampleRate, double lowHz,
                  double highHz, double phaseLimit, int32_t n, const CentreWork& work) {
    if (!IsBlockLength(n)) return;
    WindowBoth(blockL, blockR, work.window, n);
    AnalyseChannel(blockL, work.magnitudeL, work.phaseL, n, work);
    AnalyseChannel(blockR, work.magnitudeR, work.phaseR, n, work);
    MaskCentre(work.magnitudeL, work.magnitudeR, work.phaseL, work.phaseR, n, mode, sampleRate,
               lowHz, highHz, phaseLimit);
    SynthesiseChannel(blockL, work.magnitudeL, work.phaseL, n, work);
    SynthesiseChannel(blockR, work.magnitudeR, work.phaseR, n, work);
    WindowBoth(blockL, blockR, work.window, n);
}

}  // namespace aswf
