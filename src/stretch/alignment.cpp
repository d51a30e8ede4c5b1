#include "stretch/alignment.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "stretch/alignment_kernels.h"

#if ASWF_ALIGNMENT_X86
#include <emmintrin.h>
#elif ASWF_ALIGNMENT_SIMD128
#include <wasm_simd128.h>
#endif

namespace aswf {

namespace alignment {

uint32_t GroupDistancesPlain(const GroupQuery& query, double out[4]) {
    double sums[4][4] = {};
    uint32_t alive = 0xF;
    const int32_t steps = (query.pairs + query.stride - 1) / query.stride;
    const int64_t step = 4 * int64_t{query.stride};
    for (int32_t done = 0; done < steps && alive != 0;) {
        const int32_t chunk = steps - done < kCheckPairs ? steps - done : kCheckPairs;
        for (int lane = 0; lane < 4; ++lane) {
            if ((alive >> lane & 1U) == 0) continue;
            const double* t = query.tail + done * step;
            const double* x = query.input[lane] + done * step;
            double* a = sums[lane];
            for (int32_t k = 0; k < chunk; ++k, t += step, x += step) {
                a[0] += std::fabs(t[0] - x[0]);
                a[1] += std::fabs(t[1] - x[1]);
                a[2] += std::fabs(t[2] - x[2]);
                a[3] += std::fabs(t[3] - x[3]);
            }
        }
        done += chunk;
        if (!query.prune) continue;
        for (int lane = 0; lane < 4; ++lane) {
            const double* a = sums[lane];
            const double partial = ((a[0] + a[1]) + a[2]) + a[3];
            const bool keep =
                (query.tieWins >> lane & 1U) != 0 ? partial <= query.best : partial < query.best;
            if (!keep) alive &= ~(1U << lane);
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        const double* a = sums[lane];
        out[lane] = ((a[0] + a[1]) + a[2]) + a[3];
    }
    return alive;
}

#if ASWF_ALIGNMENT_PAIRS

namespace {

// Two doubles as one vector. The compiler maps each operator onto the
// target's 128-bit vector unit (SSE2, SIMD128 or Advanced SIMD), lane by
// lane, as the same IEEE operation the plain kernel performs on one double,
// so one body serves all three.
typedef double Pair __attribute__((vector_size(16)));
typedef int64_t PairBits __attribute__((vector_size(16)));

// Frames are only 8-byte aligned.
inline Pair Load(const double* from) {
    Pair v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

inline void Store(double* to, Pair v) { std::memcpy(to, &v, sizeof v); }

// sum + |tail - input|. The subtraction and the addition round as the plain
// kernel's do, and the absolute value only clears the sign bit: a NaN stays
// the NaN it was, as std::fabs leaves it.
inline Pair AddDistance(Pair sum, Pair tail, const double* input) {
    constexpr int64_t kMagnitude = INT64_MAX;
    const Pair difference = tail - Load(input);
    return sum + __builtin_bit_cast(Pair, __builtin_bit_cast(PairBits, difference) &
                                              PairBits{kMagnitude, kMagnitude});
}

// Partial distances of two lanes, each held as (A0, A1) and (A2, A3), in the
// order ((A0 + A1) + A2) + A3.
inline Pair CombineTwo(Pair lo0, Pair hi0, Pair lo1, Pair hi1) {
    const Pair a0 = __builtin_shufflevector(lo0, lo1, 0, 2);
    const Pair a1 = __builtin_shufflevector(lo0, lo1, 1, 3);
    const Pair a2 = __builtin_shufflevector(hi0, hi1, 0, 2);
    const Pair a3 = __builtin_shufflevector(hi0, hi1, 1, 3);
    return ((a0 + a1) + a2) + a3;
}

// Bit k set where lane k of the comparison holds (all ones). SSE2 and
// SIMD128 gather the sign bits in one instruction, which the compiler does
// not find from the lane reads below; without it the early-exit search on
// SSE2 ran about 5 % slower.
inline uint32_t LaneBits(PairBits holds) {
#if ASWF_ALIGNMENT_X86
    return static_cast<uint32_t>(_mm_movemask_pd(__m128d(holds)));
#elif ASWF_ALIGNMENT_SIMD128
    return static_cast<uint32_t>(wasm_i64x2_bitmask(v128_t(holds)));
#else
    return static_cast<uint32_t>(holds[0] & 1) | static_cast<uint32_t>(holds[1] & 1) << 1;
#endif
}

// The vector comparisons are ordered: a NaN partial compares false either
// way and drops its lane, as in the plain form.
inline uint32_t KeepMask(Pair partial, Pair best, uint32_t tieWins) {
    const uint32_t below = LaneBits(partial < best);
    const uint32_t atMost = LaneBits(partial <= best);
    return (atMost & tieWins) | (below & ~tieWins);
}

}  // namespace

uint32_t GroupDistancesPairs(const GroupQuery& query, double out[4]) {
    // Lane order is the sum order: (left, right) of the even frame, then of
    // the odd frame, so each vector add extends two of the four sums.
    Pair lo0 = {}, hi0 = lo0, lo1 = lo0, hi1 = lo0;
    Pair lo2 = lo0, hi2 = lo0, lo3 = lo0, hi3 = lo0;
    uint32_t alive = 0xF;
    const int32_t steps = (query.pairs + query.stride - 1) / query.stride;
    const int64_t step = 4 * int64_t{query.stride};
    const Pair best = {query.best, query.best};
    for (int32_t done = 0; done < steps && alive != 0;) {
        const int32_t chunk = steps - done < kCheckPairs ? steps - done : kCheckPairs;
        const double* t = query.tail + done * step;
        const double* x0 = query.input[0] + done * step;
        const double* x1 = query.input[1] + done * step;
        const double* x2 = query.input[2] + done * step;
        const double* x3 = query.input[3] + done * step;
        for (int32_t k = 0; k < chunk; ++k) {
            const Pair tl = Load(t);
            const Pair th = Load(t + 2);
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
    Store(out, CombineTwo(lo0, hi0, lo1, hi1));
    Store(out + 2, CombineTwo(lo2, hi2, lo3, hi3));
    return alive;
}

#endif  // ASWF_ALIGNMENT_PAIRS

}  // namespace alignment

namespace {

using alignment::GroupKernel;
using alignment::GroupQuery;

bool HasAvx2() {
#if ASWF_ALIGNMENT_X86 && defined(__GNUC__)
    // libgcc fills in the processor's features from a constructor when the
    // library is loaded, so this only reads them: calling
    // __builtin_cpu_init here again would write process-wide data from
    // whatever thread renders.
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

GroupKernel KernelFor(AlignmentKernel kernel) {
#if ASWF_ALIGNMENT_X86
    if (kernel == AlignmentKernel::kAvx2 && HasAvx2()) return alignment::GroupDistancesAvx2;
#endif
#if ASWF_ALIGNMENT_PAIRS
    if (kernel != AlignmentKernel::kPlain) return alignment::GroupDistancesPairs;
#else
    (void)kernel;
#endif
    return alignment::GroupDistancesPlain;
}

// The widest kernel of this build; KernelFor steps down from it where the
// processor lacks it.
#if ASWF_ALIGNMENT_NEON
constexpr AlignmentKernel kWidestKernel = AlignmentKernel::kNeon;
#else
constexpr AlignmentKernel kWidestKernel = AlignmentKernel::kAvx2;
#endif

// The ordering the sequential scan implies: the smaller distance, then the
// earlier offset; NaN never wins.
struct Best {
    int32_t offset;
    double distance;
};

void Offer(Best& best, int32_t offset, double distance) {
    if (distance < best.distance || (distance == best.distance && offset < best.offset)) {
        best = {offset, distance};
    }
}

struct Search {
    GroupKernel kernel;
    const double* tail;
    const double* input;
    int32_t pairs;
    int32_t candidates;
};

// Fills a query for four offsets; lanes past the last candidate repeat it.
GroupQuery QueryFor(const Search& search, const int32_t offsets[4], int32_t stride) {
    GroupQuery query{};
    query.tail = search.tail;
    for (int lane = 0; lane < 4; ++lane) {
        const int32_t m = offsets[lane] < search.candidates ? offsets[lane] : search.candidates - 1;
        query.input[lane] = search.input + 2 * int64_t{m};
    }
    query.pairs = search.pairs;
    query.stride = stride;
    return query;
}

// The rough ranking looks at every kRankStride-th frame pair of every
// kRankEvery-th offset: about 1 / 64 of a full search, enough to find a
// bound near the best.
constexpr int32_t kRankStride = 32;
constexpr int32_t kRankEvery = 2;
constexpr int kSeeds = 3;

// The offsets that look best on the rough ranking. Measuring them first
// gives a tight bound, so that the exact pass drops most other candidates
// after a few checks. Any choice here is correct; it only orders the work.
void RankSeeds(const Search& search, int32_t seeds[kSeeds]) {
    double seedDistance[kSeeds];
    for (int i = 0; i < kSeeds; ++i) {
        seeds[i] = i + 1;
        seedDistance[i] = std::numeric_limits<double>::infinity();
    }
    for (int32_t m = 1; m < search.candidates; m += 4 * kRankEvery) {
        const int32_t offsets[4] = {m, m + kRankEvery, m + 2 * kRankEvery, m + 3 * kRankEvery};
        double rough[4];
        search.kernel(QueryFor(search, offsets, kRankStride), rough);
        for (int lane = 0; lane < 4 && offsets[lane] < search.candidates; ++lane) {
            // Insertion into the short sorted list; NaN compares false and stays out.
            int slot = kSeeds;
            while (slot > 0 && rough[lane] < seedDistance[slot - 1]) --slot;
            if (slot == kSeeds) continue;
            for (int i = kSeeds - 1; i > slot; --i) {
                seeds[i] = seeds[i - 1];
                seedDistance[i] = seedDistance[i - 1];
            }
            seeds[slot] = offsets[lane];
            seedDistance[slot] = rough[lane];
        }
    }
}

}  // namespace

bool AlignmentKernelAvailable(AlignmentKernel kernel) {
    switch (kernel) {
        case AlignmentKernel::kPlain:
            return true;
        case AlignmentKernel::kSse2:
#if ASWF_ALIGNMENT_X86
            return true;
#else
            return false;
#endif
        case AlignmentKernel::kAvx2:
            return HasAvx2();
        case AlignmentKernel::kSimd128:
#if ASWF_ALIGNMENT_SIMD128
            return true;
#else
            return false;
#endif
        case AlignmentKernel::kNeon:
#if ASWF_ALIGNMENT_NEON
            return true;
#else
            return false;
#endif
    }
    return false;
}

int32_t FindAlignmentWith(const StereoFrame* tail, const StereoFrame* input, int32_t compareFrames,
                          int32_t candidates, AlignmentKernel kernel, bool earlyExit) {
    // No pairs: every distance is 0 and the earliest offset wins.
    if (candidates <= 1 || compareFrames < 2) return 0;
    const Search search{KernelFor(kernel), &tail[0].left, &input[0].left, compareFrames / 2,
                        candidates};

    int32_t first[4] = {0, 1, 2, 3};
    if (earlyExit && candidates > 4 && search.pairs >= 2 * kRankStride)
        RankSeeds(search, first + 1);
    double distances[4];
    search.kernel(QueryFor(search, first, 1), distances);
    // The scan's first best is offset 0 whatever its distance; a NaN there
    // is never beaten.
    if (std::isnan(distances[0])) return 0;
    Best best{0, distances[0]};
    for (int lane = 1; lane < 4; ++lane) {
        if (first[lane] < candidates) Offer(best, first[lane], distances[lane]);
    }

    for (int32_t m = earlyExit ? 1 : 4; m < candidates; m += 4) {
        const int32_t offsets[4] = {m, m + 1, m + 2, m + 3};
        GroupQuery query = QueryFor(search, offsets, 1);
        if (earlyExit) {
            query.prune = true;
            query.best = best.distance;
            for (int lane = 0; lane < 4; ++lane) {
                if (offsets[lane] < best.offset) query.tieWins |= 1U << lane;
            }
        }
        const uint32_t alive = search.kernel(query, distances);
        for (int lane = 0; lane < 4 && offsets[lane] < candidates; ++lane) {
            if ((alive >> lane & 1U) != 0) Offer(best, offsets[lane], distances[lane]);
        }
    }
    return best.offset;
}

int32_t FindAlignment(const StereoFrame* tail, const StereoFrame* input, int32_t compareFrames,
                      int32_t candidates) {
    return FindAlignmentWith(tail, input, compareFrames, candidates, kWidestKernel, true);
}

}  // namespace aswf
