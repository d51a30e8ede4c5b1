// What the planned transform and its reference form share: the exchange
// order, the butterfly and the angle step. For fft.cpp and fft_reference.cpp
// only.
#pragma once

#include <cstdint>

#include "core/maths.h"

namespace aswf::fft {

inline bool IsTransformLength(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

// Calls use(i, j) for every exchange, in order. The reversal counter j is
// carried from one i to the next, as the reference form does it.
template <typename Use>
void ForEachSwap(int32_t n, Use use) {
    int32_t j = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
        if (i < j) use(i, j);
        int32_t h = n / 2;
        while (h <= j) {
            j -= h;
            h /= 2;
        }
        j += h;
    }
}

// One butterfly. Every form performs exactly these operations in this
// order on the element pair; the results depend on nothing else.
inline void Butterfly(double* real, double* imaginary, int32_t q, int32_t p, double wr, double wi) {
    const double tr = real[p] * wr - imaginary[p] * wi;
    const double ti = imaginary[p] * wr + real[p] * wi;
    real[p] = real[q] - tr;
    imaginary[p] = imaginary[q] - ti;
    real[q] = real[q] + tr;
    imaginary[q] = imaginary[q] + ti;
}

inline double AngleStep(int32_t direction, int32_t half) {
    return (-static_cast<double>(direction) * kPi) / static_cast<double>(half);
}

}  // namespace aswf::fft
