// The WebAssembly SIMD128 distance kernel, the SSE2 kernel's counterpart in
// a build for the browser: two doubles per vector, the lanes holding the same
// running sums in the same order, so every partial distance rounds as the
// plain kernel's does. The absolute value clears the sign bit, as the SSE2
// kernel's mask does, and the comparisons are false for NaN, as there.
#include "stretch/alignment_kernels.h"

#if ASWF_ALIGNMENT_SIMD128

#include <wasm_simd128.h>

namespace aswf::alignment {

namespace {

// Partial distances of two lanes, each held as (A0, A1) and (A2, A3), in the
// order ((A0 + A1) + A2) + A3.
inline v128_t CombineTwo(v128_t lo0, v128_t hi0, v128_t lo1, v128_t hi1) {
    const v128_t a0 = wasm_i64x2_shuffle(lo0, lo1, 0, 2);
    const v128_t a1 = wasm_i64x2_shuffle(lo0, lo1, 1, 3);
    const v128_t a2 = wasm_i64x2_shuffle(hi0, hi1, 0, 2);
    const v128_t a3 = wasm_i64x2_shuffle(hi0, hi1, 1, 3);
    return wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_add(a0, a1), a2), a3);
}

inline uint32_t KeepMask(v128_t partial, v128_t best, uint32_t tieWins) {
    const uint32_t below = wasm_i64x2_bitmask(wasm_f64x2_lt(partial, best));
    const uint32_t atMost = wasm_i64x2_bitmask(wasm_f64x2_le(partial, best));
    return (atMost & tieWins) | (below & ~tieWins);
}

inline v128_t AddDistance(v128_t sum, v128_t tail, const double* input) {
    return wasm_f64x2_add(sum, wasm_f64x2_abs(wasm_f64x2_sub(tail, wasm_v128_load(input))));
}

}  // namespace

uint32_t GroupDistancesSimd128(const GroupQuery& query, double out[4]) {
    // Lane order is the sum order: (left, right) of the even frame, then of
    // the odd frame, so each vector add extends two of the four sums.
    v128_t lo0 = wasm_f64x2_splat(0.0), hi0 = lo0, lo1 = lo0, hi1 = lo0;
    v128_t lo2 = lo0, hi2 = lo0, lo3 = lo0, hi3 = lo0;
    uint32_t alive = 0xF;
    const int32_t steps = (query.pairs + query.stride - 1) / query.stride;
    const int64_t step = 4 * int64_t{query.stride};
    const v128_t best = wasm_f64x2_splat(query.best);
    for (int32_t done = 0; done < steps && alive != 0;) {
        const int32_t chunk = steps - done < kCheckPairs ? steps - done : kCheckPairs;
        const double* t = query.tail + done * step;
        const double* x0 = query.input[0] + done * step;
        const double* x1 = query.input[1] + done * step;
        const double* x2 = query.input[2] + done * step;
        const double* x3 = query.input[3] + done * step;
        for (int32_t k = 0; k < chunk; ++k) {
            const v128_t tl = wasm_v128_load(t);
            const v128_t th = wasm_v128_load(t + 2);
            lo0 = AddDistance(lo0, tl, x0);
            hi0 = AddDistance(hi0, th, x0 + 2);
            lo1 = AddDistance(lo1, tl, x1);
            hi1 = AddDistance(hi1, th, x1 + 2);
            lo2 = AddDistance(lo2, tl, x2);
            hi2 = AddDistance(hi2, th, x2 + 2);
            lo3 = AddDistance(lo3, tl, x3);
            hi3 = AddDistance(hi3, th, x3 + 2);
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
    wasm_v128_store(out, CombineTwo(lo0, hi0, lo1, hi1));
    wasm_v128_store(out + 2, CombineTwo(lo2, hi2, lo3, hi3));
    return alive;
}

}  // namespace aswf::alignment

#endif  // ASWF_ALIGNMENT_SIMD128
