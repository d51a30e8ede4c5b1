// The AVX2 frame kernel of the resampler. This unit alone is compiled for
// AVX2, and it is only called after the processor has been asked. It
// includes nothing but the intrinsics: an inline function emitted here could
// replace the plain copy elsewhere.
#include "pitch/resampler_kernels.h"

#if ASWF_RESAMPLER_X86

#include <immintrin.h>

namespace aswf::resampler {

#if defined(__AVX2__)

StereoFrame InterpolateFrameAvx2(const double* row, int32_t taps, double g, const double* left,
                                 const double* right) {
    // Lane q of the first vector of a channel is its partial sum q, lane q
    // of the second its sum 4 + q: each lane adds exactly the products the
    // plain form adds to that sum.
    const __m256d weight = _mm256_set1_pd(g);
    __m256d l03 = _mm256_setzero_pd(), l47 = l03, r03 = l03, r47 = l03;
    for (int32_t k = 0; k < taps; k += 8, row += 16) {
        const __m256d c03 =
            _mm256_add_pd(_mm256_loadu_pd(row), _mm256_mul_pd(weight, _mm256_loadu_pd(row + 4)));
        const __m256d c47 = _mm256_add_pd(_mm256_loadu_pd(row + 8),
                                          _mm256_mul_pd(weight, _mm256_loadu_pd(row + 12)));
        l03 = _mm256_add_pd(l03, _mm256_mul_pd(c03, _mm256_loadu_pd(left + k)));
        l47 = _mm256_add_pd(l47, _mm256_mul_pd(c47, _mm256_loadu_pd(left + k + 4)));
        r03 = _mm256_add_pd(r03, _mm256_mul_pd(c03, _mm256_loadu_pd(right + k)));
        r47 = _mm256_add_pd(r47, _mm256_mul_pd(c47, _mm256_loadu_pd(right + k + 4)));
    }
    // (s0 + s4, s1 + s5, s2 + s6, s3 + s7); its halves added give
    // ((s0 + s4) + (s2 + s6), (s1 + s5) + (s3 + s7)), and those two the sum.
    const __m256d l = _mm256_add_pd(l03, l47);
    const __m256d r = _mm256_add_pd(r03, r47);
    const __m128d lh = _mm_add_pd(_mm256_castpd256_pd128(l), _mm256_extractf128_pd(l, 1));
    const __m128d rh = _mm_add_pd(_mm256_castpd256_pd128(r), _mm256_extractf128_pd(r, 1));
    const __m128d sum = _mm_add_pd(_mm_unpacklo_pd(lh, rh), _mm_unpackhi_pd(lh, rh));
    StereoFrame out;
    _mm_storeu_pd(&out.left, sum);
    return out;
}

#else

// Built without AVX2 code generation: never selected, since the dispatch
// asks the processor first; kept so that the symbol always exists.
StereoFrame InterpolateFrameAvx2(const double*, int32_t, double, const double*, const double*) {
    return StereoFrame{};
}

#endif

}  // namespace aswf::resampler

#endif  // ASWF_RESAMPLER_X86
