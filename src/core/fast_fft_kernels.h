// The self-sorting transform's forms, one per instruction set, behind
// fast_fft.cpp's dispatch. Shared by fast_fft.cpp and its AVX2 unit only;
// kept free of standard-library inlines for the same reason as
// fast_fft_stages.h.
#pragma once

#include <cstdint>

namespace aswf::fastfft {

// Doubles between the scratch's real and imaginary parts. Parts a power of
// two apart share the first-level cache's sets with every stream of a
// stage: without the gap the SSE2 form of a 4096-point transform took 40 %
// longer, the AVX2 form 15 %.
constexpr int32_t kScratchGap = 64;

// One transform's arrays: the caller's, where the input is and the result
// goes, the plan's scratch (real parts, a gap, imaginary parts) and its
// twiddles (MakeFastFftTables).
struct Arrays {
    int32_t n;
    const double* twiddles;
    double* real;
    double* imaginary;
    double* scratch;
};

void TransformPlain(const Arrays& arrays, bool inverse);

#if (defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)) && \
    !defined(__EMSCRIPTEN__)
#define ASWF_FAST_FFT_X86 1
void TransformAvx2(const Arrays& arrays, bool inverse);
#endif
#if defined(__wasm_simd128__)
#define ASWF_FAST_FFT_SIMD128 1
#endif
// Every aarch64 processor has Advanced SIMD with double lanes: chosen when
// the library is built, nothing is asked at run time.
#if defined(__aarch64__) && defined(__ARM_NEON)
#define ASWF_FAST_FFT_NEON 1
#endif
// The 128-bit form, one body for SSE2, SIMD128 and Advanced SIMD: a build
// has at most one of them.
#if ASWF_FAST_FFT_X86 || ASWF_FAST_FFT_SIMD128 || ASWF_FAST_FFT_NEON
#define ASWF_FAST_FFT_PAIRS 1
void TransformPairs(const Arrays& arrays, bool inverse);
#endif

}  // namespace aswf::fastfft
