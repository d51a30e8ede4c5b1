// The vector forms of the resampler's frame kernel. Shared by resampler.cpp
// and resampler_avx2.cpp only; kept free of standard-library inlines so that
// the AVX2 unit emits nothing the linker could pick in place of a plain copy.
#pragma once

#include <cstdint>

#include "core/stream.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define ASWF_RESAMPLER_X86 1
namespace aswf::resampler {

// InterpolateFramePlain's sum, two taps of one channel per vector.
StereoFrame InterpolateFrameSse2(const double* row, int32_t taps, double g, const double* left,
                                 const double* right);
// The same, four taps per vector.
StereoFrame InterpolateFrameAvx2(const double* row, int32_t taps, double g, const double* left,
                                 const double* right);

}  // namespace aswf::resampler
#endif
