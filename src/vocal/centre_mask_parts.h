// What the centre mask and its reference form share: the window's
// recurrence, the spectrum, and the block lengths they accept. For
// centre_mask.cpp and centre_mask_reference.cpp only.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/maths.h"

namespace aswf::centre {

inline bool IsBlockLength(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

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

inline void Spectrum(const double* real, const double* imaginary, double* magnitude, double* phase,
                     int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        magnitude[k] = std::sqrt(real[k] * real[k] + imaginary[k] * imaginary[k]);
        phase[k] = std::atan2(imaginary[k], real[k]);
    }
}

}  // namespace aswf::centre
