// The AVX2 distance kernel. This unit alone is compiled for AVX2, and it is
// only called after the processor has been asked, so the library still runs
// where SSE2 is all there is. It includes nothing but the intrinsics: an
// inline function emitted here could replace the plain copy elsewhere.
#include "stretch/alignment_kernels.h"

#if ASWF_ALIGNMENT_X86

#include <immintrin.h>

namespace aswf::alignment {

#if defined(__AVX2__)

namespace {

// Partial distances of four lanes, each lane's vector holding (A0, A1, A2,
// A3): transposed, then added as ((A0 + A1) + A2) + A3, lane by lane.
inline __m256d CombineFour(__m256d s0, __m256d s1, __m256d s2, __m256d s3) {
    const __m256d t0 = _mm256_unpacklo_pd(s0, s1);  // A0 of 0, 1; A2 of 0, 1
    const __m256d t1 = _mm256_unpackhi_pd(s0, s1);  // A1 of 0, 1; A3 of 0, 1
    const __m256d t2 = _mm256_unpacklo_pd(s2, s3);
    const __m256d t3 = _mm256_unpackhi_pd(s2, s3);
    const __m256d a0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    const __m256d a2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    const __m256d a1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    const __m256d a3 = _mm256_permute2f128_pd(t1, t3, 0x31);
    return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(a0, a1), a2), a3);
}

}  // namespace

uint32_t GroupDistancesAvx2(const GroupQuery& query, double out[4]) {
    // One frame pair per vector: left and right of the even frame, then of
    // the odd frame, exactly the four running sums.
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    uint32_t alive = 0xF;
    const int32_t steps = (query.pairs + query.stride - 1) / query.stride;
    const int64_t step = 4 * int64_t{query.stride};
    const __m256d best = _mm256_set1_pd(query.best);
    const auto tieWins = query.tieWins;
    for (int32_t done = 0; done < steps && alive != 0;) {
        const int32_t chunk = steps - done < kCheckPairs ? steps - done : kCheckPairs;
        const double* t = query.tail + done * step;
        const double* x0 = query.input[0] + done * step;
        const double* x1 = query.input[1] + done * step;
        const double* x2 = query.input[2] + done * step;
        const double* x3 = query.input[3] + done * step;
        for (int32_t k = 0; k < chunk; ++k) {
            const __m256d tv = _mm256_loadu_pd(t);
            s0 = _mm256_add_pd(s0, _mm256_andnot_pd(sign, _mm256_sub_pd(tv, _mm256_loadu_pd(x0))));
            s1 = _mm256_add_pd(s1, _mm256_andnot_pd(sign, _mm256_sub_pd(tv, _mm256_loadu_pd(x1))));
            s2 = _mm256_add_pd(s2, _mm256_andnot_pd(sign, _mm256_sub_pd(tv, _mm256_loadu_pd(x2))));
            s3 = _mm256_add_pd(s3, _mm256_andnot_pd(sign, _mm256_sub_pd(tv, _mm256_loadu_pd(x3))));
            t += step;
            x0 += step;
            x1 += step;
            x2 += step;
            x3 += step;
        }
        done += chunk;
        if (!query.prune) continue;
        const __m256d partial = CombineFour(s0, s1, s2, s3);
        const auto below =
            static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(partial, best, _CMP_LT_OQ)));
        const auto atMost =
            static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(partial, best, _CMP_LE_OQ)));
        alive &= (atMost & tieWins) | (below & ~tieWins);
    }
    _mm256_storeu_pd(out, CombineFour(s0, s1, s2, s3));
    return alive;
}

#else

// Built without AVX2 code generation: never selected at run time, since the
// dispatch asks the processor first; kept so the symbol always exists.
uint32_t GroupDistancesAvx2(const GroupQuery& query, double out[4]) {
    return GroupDistancesPairs(query, out);
}

#endif  // __AVX2__

}  // namespace aswf::alignment

#endif  // ASWF_ALIGNMENT_X86
