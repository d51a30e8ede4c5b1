/*
 * Takes one stereo block through window, transform, mask, inverse transform and window again,
 * overwriting the caller's samples. Both channels are analysed before the mask runs, because its
 * gain depends on the difference of their phases; each is then rebuilt on its own. The mask
 * changes magnitudes alone, so the phases from the analysis go into the synthesis as they were.
 */
#include "vocal/centre_mask_reference.h"

#include <cmath>
#include <vector>

#include "core/fft_reference.h"
#include "vocal/centre_mask.h"
#include "vocal/centre_mask_parts.h"

namespace aswf {
namespace {

using centre::IsBlockLength;

// The lower half from magnitude and phase, the upper half as the conjugate
// mirror. Bins 0 and n/2 keep whatever imaginary part their phase gives.
void HalfSpectrum(const double* magnitude, const double* phase, double* real, double* imaginary,
                  int32_t n) {
    const int32_t bins = n / 2 + 1;
    for (int32_t k = 0; k < bins; ++k) {
        real[k] = magnitude[k] * std::cos(phase[k]);
        imaginary[k] = magnitude[k] * std::sin(phase[k]);
    }
    // Reads bins the loop above has filled: for n = 8, bins 7, 6 and 5 mirror 1, 2 and 3. For n =
    // 2 it does not run.
    for (int32_t j = n - 1; j > n / 2; --j) {
        real[j] = real[n - j];
        imaginary[j] = -imaginary[n - j];
    }
}

// One channel: magnitude and phase of n/2 + 1 bins.
void AnalyseBlock(const double* block, double* magnitude, double* phase, int32_t n) {
    std::vector<double> real(block, block + n);
    std::vector<double> imaginary(static_cast<size_t>(n), 0.0);
    FftReference(real.data(), imaginary.data(), n, 1);
    centre::Spectrum(real.data(), imaginary.data(), magnitude, phase, n / 2 + 1);
}

void SynthesiseBlock(double* block, const double* magnitude, const double* phase, int32_t n) {
    std::vector<double> real(static_cast<size_t>(n), 0.0);
    std::vector<double> imaginary(static_cast<size_t>(n), 0.0);
    HalfSpectrum(magnitude, phase, real.data(), imaginary.data(), n);
    FftReference(real.data(), imaginary.data(), n, -1);
    // An imaginary part in bin 0 or n/2 lands wholly in the imaginary output, which is dropped
    // here.
    for (int32_t i = 0; i < n; ++i) block[i] = real[i];
}

}  // namespace

void WindowBlocksReference(double* left, double* right, int32_t n) {
    centre::ForEachWindowValue(n, [&](int32_t i, double w) {
        left[i] = left[i] * w;
        right[i] = right[i] * w;
    });
}

void CancelCentreReference(double* blockL, double* blockR, int32_t mode, double sampleRate,
                           double lowHz, double highHz, double phaseLimit, int32_t n) {
    // Other lengths leave both blocks untouched.
    if (!IsBlockLength(n)) return;
    const auto bins = static_cast<size_t>(n / 2 + 1);
    std::vector<double> magnitudeL(bins, 0.0);
    std::vector<double> magnitudeR(bins, 0.0);
    std::vector<double> phaseL(bins, 0.0);
    std::vector<double> phaseR(bins, 0.0);
    WindowBlocksReference(blockL, blockR, n);
    AnalyseBlock(blockL, magnitudeL.data(), phaseL.data(), n);
    AnalyseBlock(blockR, magnitudeR.data(), phaseR.data(), n);
    MaskCentre(magnitudeL.data(), magnitudeR.data(), phaseL.data(), phaseR.data(), n, mode,
               sampleRate, lowHz, highHz, phaseLimit);
    SynthesiseBlock(blockL, magnitudeL.data(), phaseL.data(), n);
    SynthesiseBlock(blockR, magnitudeR.data(), phaseR.data(), n);
    // The second pass makes the total weight the window squared, a Hann: 0.5 at sample n/4, 1 at
    // n/2.
    WindowBlocksReference(blockL, blockR, n);
}

}  // namespace aswf
