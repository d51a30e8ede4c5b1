#include "core/fft_reference.h"

#include <cmath>
#include <utility>

#include "core/fft_parts.h"

namespace aswf {

using fft::AngleStep;
using fft::Butterfly;
using fft::ForEachSwap;
using fft::IsTransformLength;

void FftReference(double* real, double* imaginary, int32_t n, int32_t direction) {
    if (!IsTransformLength(n)) return;
    ForEachSwap(n, [&](int32_t i, int32_t j) {
        std::swap(real[i], real[j]);
        std::swap(imaginary[i], imaginary[j]);
    });
    for (int32_t half = 1; half < n; half *= 2) {
        const int32_t len = 2 * half;
        const double step = AngleStep(direction, half);
        double theta = 0.0;
        for (int32_t k = 0; k < half; ++k) {
            const double wr = std::cos(theta);
            const double wi = std::sin(theta);
            theta = theta + step;
            for (int32_t q = k; q < n; q += len) Butterfly(real, imaginary, q, q + half, wr, wi);
        }
    }
    if (direction == 1) {
        const double scale = static_cast<double>(n);
        for (int32_t i = 0; i < n; ++i) {
            real[i] = real[i] / scale;
            imaginary[i] = imaginary[i] / scale;
        }
    }
}

void FftWithPlan(double* real, double* imaginary, int32_t n, int32_t direction,
                 const FftPlan& plan) {
    if (!IsTransformLength(n)) return;
    // The exchanges are disjoint, so their order is free; the table spares
    // the reversal counter's unpredictable inner loop. The permutation is its
    // own inverse, so each pair appears twice and is exchanged once.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = plan.reversal[i];
        if (i < j) {
            std::swap(real[i], real[j]);
            std::swap(imaginary[i], imaginary[j]);
        }
    }
    FftReorderedWithPlan(real, imaginary, n, direction, plan);
}

}  // namespace aswf
