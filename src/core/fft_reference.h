// The transforms the planned FFT is checked against, built into the tests
// and benchmarks only.
#pragma once

#include <cstdint>

#include "core/fft.h"

namespace aswf {

// The reference form: cos and sin of the carried angle once per k and stage,
// nothing kept between calls.
void FftReference(double* real, double* imaginary, int32_t n, int32_t direction);

// FftReorderedWithPlan for input in natural order: the plan's reversal table
// makes the exchanges.
void FftWithPlan(double* real, double* imaginary, int32_t n, int32_t direction,
                 const FftPlan& plan);

}  // namespace aswf
