// The AVX2 frame kernel of the resampler. This unit alone is compiled for
// AVX2, and it is only called after the processor has been asked. It
// includes nothing but the intrinsics: an inline function emitted here could
// replace the plain copy elsewhere.
#include "tempo/resampler_kernels.h"

#if ASWF_RESAMPLER_X86

#include <immintrin.h>

namespace aswf::resampler {

#if defined(__AVX2__)

StereoFrame InterpolateFrameAvx2(const double* row, int32_t taps, double g,
                                 const StereoFrame* frames) {
    // Accumulator q holds (left, right) of partial sums 2q and 2q + 1, so
    // each lane adds exactly the products the plain form adds to its sum.
    const double* x = &frames[0].left;
    const __m256d weight = _mm256_set1_pd(g);
    __m256d s01 = _mm256_setzero_pd(), s23 = s01, s45 = s01, s67 = s01;
    for (int32_t k = 0; k < taps; k += 8, row += 16, x += 16) {
        const __m256d c0213 =
            _mm256_add_pd(_mm256_loadu_pd(row), _mm256_mul_pd(weight, _mm256_loadu_pd(row + 4)));
        const __m256d c4657 = _mm256_add_pd(_mm256_loadu_pd(row + 8),
                                            _mm256_mul_pd(weight, _mm256_loadu_pd(row + 12)));
        // The groups hold taps 0, 2, 1, 3: duplicating within each half
        // gives c0 c0 c1 c1 and c2 c2 c3 c3.
        const __m256d c00 = _mm256_unpacklo_pd(c0213, c0213);
        const __m256d c22 = _mm256_unpackhi_pd(c0213, c0213);
        const __m256d c44 = _mm256_unpacklo_pd(c4657, c4657);
        const __m256d c66 = _mm256_unpackhi_pd(c4657, c4657);
        s01 = _mm256_add_pd(s01, _mm256_mul_pd(c00, _mm256_loadu_pd(x)));
        s23 = _mm256_add_pd(s23, _mm256_mul_pd(c22, _mm256_loadu_pd(x + 4)));
        s45 = _mm256_add_pd(s45, _mm256_mul_pd(c44, _mm256_loadu_pd(x + 8)));
        s67 = _mm256_add_pd(s67, _mm256_mul_pd(c66, _mm256_loadu_pd(x + 12)));
    }
    // (s0 + s4, s1 + s5) + (s2 + s6, s3 + s7), then the two halves.
    const __m256d both = _mm256_add_pd(_mm256_add_pd(s01, s45), _mm256_add_pd(s23, s67));
    const __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(both), _mm256_extractf128_pd(both, 1));
    StereoFrame out;
    _mm_storeu_pd(&out.left, sum);
    return out;
}

#else

// Built without AVX2 code generation: never selected, since the dispatch
// asks the processor first; kept so that the symbol always exists.
StereoFrame InterpolateFrameAvx2(const double*, int32_t, double, const StereoFrame*) {
    return StereoFrame{};
}

#endif

}  // namespace aswf::resampler

#endif  // ASWF_RESAMPLER_X86
