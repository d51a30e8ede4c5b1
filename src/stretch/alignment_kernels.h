// The lock-step distance kernels behind FindAlignment, one per instruction
// set. Shared by alignment.cpp and its kernel units only; kept free of
// standard-library inlines so that the AVX2 unit emits nothing the linker
// could pick in place of a plain copy.
#pragma once

#include <cstdint>

namespace aswf::alignment {

// Four candidates measured together, each over the same tail frames. The
// tail and the inputs are frame arrays viewed as doubles (left, right).
struct GroupQuery {
    const double* tail;
    const double* input[4];  // first input frame of each candidate
    int32_t pairs;           // frame pairs compared
    int32_t stride;          // 1 for exact distances; more only to rank roughly
    // With pruning, a lane is dropped once its partial distance can no longer
    // win against best: lanes whose bit is set in tieWins precede the best
    // offset and win a tie, so they stay while partial <= best; the others
    // stay while partial < best. best is never NaN.
    bool prune;
    double best;
    uint32_t tieWins;
};

// Writes the distance of every lane still in the running to out and returns
// those lanes as a bit mask (all four without pruning).
using GroupKernel = uint32_t (*)(const GroupQuery& query, double out[4]);

uint32_t GroupDistancesPlain(const GroupQuery& query, double out[4]);
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define ASWF_ALIGNMENT_X86 1
uint32_t GroupDistancesAvx2(const GroupQuery& query, double out[4]);
#endif
#if defined(__wasm_simd128__)
#define ASWF_ALIGNMENT_SIMD128 1
#endif
// Every aarch64 processor has Advanced SIMD with double lanes, so the choice
// is made when the library is built and nothing is asked at run time.
#if defined(__aarch64__) && defined(__ARM_NEON)
#define ASWF_ALIGNMENT_NEON 1
#endif
// The 128-bit kernel, one body for SSE2, SIMD128 and Advanced SIMD: a build
// has at most one of them, and kSse2, kSimd128 and kNeon all name it there.
#if ASWF_ALIGNMENT_X86 || ASWF_ALIGNMENT_SIMD128 || ASWF_ALIGNMENT_NEON
#define ASWF_ALIGNMENT_PAIRS 1
uint32_t GroupDistancesPairs(const GroupQuery& query, double out[4]);
#endif

// Pairs summed between two checks of the partial distances.
constexpr int32_t kCheckPairs = 8;

}  // namespace aswf::alignment
