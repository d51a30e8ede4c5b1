#include "vocal/centre_mask.h"

#include <cmath>
#include <vector>

#include "core/numeric.h"
#include "vocal/fft.h"

namespace aswf {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// The running t, one addition of 1/n per sample, is part of the result: it
// is exact for powers of two, but the window is defined by it regardless.
template <typename Use>
void ForEachWindowValue(int32_t n, Use use) {
    const double increment = 1.0 / static_cast<double>(n);
    double t = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        use(i, std::sqrt(0.5 - 0.5 * std::cos(kTwoPi * t)));
        t = t + increment;
    }
}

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

void Spectrum(const double* real, const double* imaginary, double* magnitude, double* phase,
              int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        magnitude[k] = std::sqrt(real[k] * real[k] + imaginary[k] * imaginary[k]);
        phase[k] = std::atan2(imaginary[k], real[k]);
    }
}

// The lower half from magnitude and phase, the upper half as the conjugate
// mirror. Bins 0 and n/2 keep whatever imaginary part their phase gives.
void HalfSpectrum(const double* magnitude, const double* phase, double* real, double* imaginary,
                  int32_t n) {
    const int32_t bins = n / 2 + 1;
    for (int32_t k = 0; k < bins; ++k) {
        real[k] = magnitude[k] * std::cos(phase[k]);
        imaginary[k] = magnitude[k] * std::sin(phase[k]);
    }
    for (int32_t j = n - 1; j > n / 2; --j) {
        real[j] = real[n - j];
        imaginary[j] = -imaginary[n - j];
    }
}

// HalfSpectrum with every bin stored where the transform's bit reversal
// would move it: the same values, one pass fewer.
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
    if (a > 0.8 * phaseLimit) return c * (5.0 - 5.0 * a / phaseLimit);
    return c;
}

// Doubles left between the transform's real and imaginary arrays. With the
// arrays a multiple of 4096 bytes apart, a load from one right after a store
// to the other at the same index looks to the processor as if it might
// depend on that store (4K aliasing), and the transform ran at half speed.
constexpr size_t kTransformGap = 64;

bool IsBlockLength(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

// One channel of the plain pipeline: magnitude and phase of n/2 + 1 bins.
void AnalyseBlock(const double* block, double* magnitude, double* phase, int32_t n) {
    std::vector<double> real(block, block + n);
    std::vector<double> imaginary(static_cast<size_t>(n), 0.0);
    Fft(real.data(), imaginary.data(), n, 1);
    Spectrum(real.data(), imaginary.data(), magnitude, phase, n / 2 + 1);
}

void SynthesiseBlock(double* block, const double* magnitude, const double* phase, int32_t n) {
    std::vector<double> real(static_cast<size_t>(n), 0.0);
    std::vector<double> imaginary(static_cast<size_t>(n), 0.0);
    HalfSpectrum(magnitude, phase, real.data(), imaginary.data(), n);
    Fft(real.data(), imaginary.data(), n, -1);
    for (int32_t i = 0; i < n; ++i) block[i] = real[i];
}

}  // namespace

int32_t WindowBlocks(double* left, double* right, int32_t n) {
    ForEachWindowValue(n, [&](int32_t i, double w) {
        left[i] = left[i] * w;
        right[i] = right[i] * w;
    });
    return 0;
}

int32_t MaskCentre(double* magnitudeL, double* magnitudeR, const double* phaseL,
                   const double* phaseR, int32_t n, int32_t mode, double sampleRate, double lowHz,
                   double highHz, double phaseLimit) {
    const int32_t bins = n / 2 + 1;
    const int32_t lo = BandEdge(n, lowHz, sampleRate, bins, bins);
    const int32_t hi = BandEdge(n, highHz, sampleRate, bins, 0);
    for (int32_t k = 0; k < bins; ++k) {
        const double r = k >= lo && k < hi ? CentreWeight(phaseL[k], phaseR[k], phaseLimit) : 0.0;
        const double gain = mode == 1 ? 1.0 - r : r;
        magnitudeL[k] = magnitudeL[k] * gain;
        magnitudeR[k] = magnitudeR[k] * gain;
    }
    return 0;
}

int32_t CancelCentre(double* blockL, double* blockR, int32_t mode, double sampleRate, double lowHz,
                     double highHz, double phaseLimit, int32_t n) {
    if (!IsBlockLength(n)) return 0;
    const auto bins = static_cast<size_t>(n / 2 + 1);
    std::vector<double> magnitudeL(bins, 0.0);
    std::vector<double> magnitudeR(bins, 0.0);
    std::vector<double> phaseL(bins, 0.0);
    std::vector<double> phaseR(bins, 0.0);
    WindowBlocks(blockL, blockR, n);
    AnalyseBlock(blockL, magnitudeL.data(), phaseL.data(), n);
    AnalyseBlock(blockR, magnitudeR.data(), phaseR.data(), n);
    MaskCentre(magnitudeL.data(), magnitudeR.data(), phaseL.data(), phaseR.data(), n, mode,
               sampleRate, lowHz, highHz, phaseLimit);
    SynthesiseBlock(blockL, magnitudeL.data(), phaseL.data(), n);
    SynthesiseBlock(blockR, magnitudeR.data(), phaseR.data(), n);
    WindowBlocks(blockL, blockR, n);
    return 0;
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
    ForEachWindowValue(n, [&](int32_t i, double w) { tables[i] = w; });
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

int32_t CancelCentre(double* blockL, double* blockR, int32_t mode, double sampleRate, double lowHz,
                     double highHz, double phaseLimit, int32_t n, const CentreWork& work) {
    if (!IsBlockLength(n)) return 0;
    const int32_t bins = n / 2 + 1;
    double* real = work.real;
    double* imaginary = work.imaginary;

    for (int32_t i = 0; i < n; ++i) {
        const double w = work.window[i];
        blockL[i] = blockL[i] * w;
        blockR[i] = blockR[i] * w;
    }
    const struct {
        const double* block;
        double* magnitude;
        double* phase;
    } channels[2] = {{blockL, work.magnitudeL, work.phaseL},
                     {blockR, work.magnitudeR, work.phaseR}};
    for (const auto& channel : channels) {
        // Copied straight into bit-reversed order: the same data the
        // transform's exchanges would produce.
        const int32_t* reversal = work.forward.reversal;
        for (int32_t i = 0; i < n; ++i) {
            real[i] = channel.block[reversal[i]];
            imaginary[i] = 0.0;
        }
        FftReorderedWithPlan(real, imaginary, n, 1, work.forward);
        Spectrum(real, imaginary, channel.magnitude, channel.phase, bins);
    }
    MaskCentre(work.magnitudeL, work.magnitudeR, work.phaseL, work.phaseR, n, mode, sampleRate,
               lowHz, highHz, phaseLimit);
    double* const blocks[2] = {blockL, blockR};
    for (int32_t c = 0; c < 2; ++c) {
        HalfSpectrumReordered(channels[c].magnitude, channels[c].phase, real, imaginary, n,
                              work.inverse.reversal);
        FftReorderedWithPlan(real, imaginary, n, -1, work.inverse);
        for (int32_t i = 0; i < n; ++i) blocks[c][i] = real[i];
    }
    for (int32_t i = 0; i < n; ++i) {
        const double w = work.window[i];
        blockL[i] = blockL[i] * w;
        blockR[i] = blockR[i] * w;
    }
    return 0;
}

}  // namespace aswf
