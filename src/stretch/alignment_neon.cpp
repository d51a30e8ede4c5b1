// The Advanced SIMD (NEON) distance kernel, the SSE2 kernel's layout in
// two-double vectors: each lane's four running sums live in two vectors,
// (left, right) of the even frame and of the odd frame, so that every
// vector add extends two sums exactly as the plain loop does.
#include "stretch/alignment_kernels.h"

#if ASWF_ALIGNMENT_NEON

#include <arm_neon.h>

namespace aswf::alignment {

namespace {

// Partial distances of two lanes, each held as (A0, A1) and (A2, A3), in the
// order ((A0 + A1) + A2) + A3.
inline float64x2_t CombineTwo(float64x2_t lo0, float64x2_t hi0, float64x2_t lo1, float64x2_t hi1) {
    const float64x2_t a0 = vzip1q_f64(lo0, lo1);
    const float64x2_t a1 = vzip2q_f64(lo0, lo1);
    const float64x2_t a2 = vzip1q_f64(hi0, hi1);
    const float64x2_t a3 = vzip2q_f64(hi0, hi1);
    return vaddq_f64(vaddq_f64(vaddq_f64(a0, a1), a2), a3);
}

// Bit k set when lane k of the comparison holds; a NaN partial compares
// false either way, as in the plain form.
inline uint32_t LaneBits(uint64x2_t holds) {
    return static_cast<uint32_t>(vgetq_lane_u64(holds, 0) & 1U) |
           static_cast<uint32_t>(vgetq_lane_u64(holds, 1) & 1U) << 1;
}

inline uint32_t KeepMask(float64x2_t partial, float64x2_t best, uint32_t tieWins) {
    const uint32_t below = LaneBits(vcltq_f64(partial, best));
    const uint32_t atMost = LaneBits(vcleq_f64(partial, best));
    return (atMost & tieWins) | (below & ~tieWins);
}

// |t - x|: the subtraction rounds as the plain form's does, and the absolute
// value only clears the sign bit.
inline float64x2_t Distance(const double* t, const double* x) {
    return vabsq_f64(vsubq_f64(vld1q_f64(t), vld1q_f64(x)));
}

}  // namespace

uint32_t GroupDistancesNeon(const GroupQuery& query, double out[4]) {
    float64x2_t lo0 = vdupq_n_f64(0.0), hi0 = lo0, lo1 = lo0, hi1 = lo0;
    float64x2_t lo2 = lo0, hi2 = lo0, lo3 = lo0, hi3 = lo0;
    uint32_t alive = 0xF;
    const int32_t steps = (query.pairs + query.stride - 1) / query.stride;
    const int64_t step = 4 * int64_t{query.stride};
    const float64x2_t best = vdupq_n_f64(query.best);
    for (int32_t done = 0; done < steps && alive != 0;) {
        const int32_t chunk = steps - done < kCheckPairs ? steps - done : kCheckPairs;
        const double* t = query.tail + done * step;
        const double* x0 = query.input[0] + done * step;
        const double* x1 = query.input[1] + done * step;
        const double* x2 = query.input[2] + done * step;
        const double* x3 = query.input[3] + done * step;
        for (int32_t k = 0; k < chunk; ++k) {
            lo0 = vaddq_f64(lo0, Distance(t, x0));
            hi0 = vaddq_f64(hi0, Distance(t + 2, x0 + 2));
            lo1 = vaddq_f64(lo1, Distance(t, x1));
            hi1 = vaddq_f64(hi1, Distance(t + 2, x1 + 2));
            lo2 = vaddq_f64(lo2, Distance(t, x2));
            hi2 = vaddq_f64(hi2, Distance(t + 2, x2 + 2));
            lo3 = vaddq_f64(lo3, Distance(t, x3));
            hi3 = vaddq_f64(hi3, Distance(t + 2, x3 + 2));
            t += step;
            x0 += step;
            x1 += step;
            x2 += step;
            x3 += step;
        }
        done += chunk;
        if (!query.prune) continue;
        const uint32_t keep01 = KeepMask(CombineTwo(lo0, hi0, lo1, hi1), best, query.tieWins & 3U);
        const uint32_t keep23 =
            KeepMask(CombineTwo(lo2, hi2, lo3, hi3), best, (query.tieWins >> 2) & 3U);
        alive &= keep01 | (keep23 << 2);
    }
    vst1q_f64(out, CombineTwo(lo0, hi0, lo1, hi1));
    vst1q_f64(out + 2, CombineTwo(lo2, hi2, lo3, hi3));
    return alive;
}

}  // namespace aswf::alignment

#endif  // ASWF_ALIGNMENT_NEON
