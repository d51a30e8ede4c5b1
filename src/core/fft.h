// The transform the stages share: in place, radix 2, decimation in time,
// over separate real and imaginary arrays. The forward direction (+1) carries the
// whole 1/n scaling and the inverse (-1) none, so the pair is an identity up
// to rounding. n must be a power of two of at least 2; anything else is left
// untouched. The per-call form every table here reproduces is FftReference
// (fft_reference.h, built into the tests and benchmarks only).
#pragma once

#include <cstdint>

namespace aswf {

// The twiddles the reference form meets, in stage order: the stage of
// half-span h occupies entries h - 1 ... 2h - 2, so a table holds n - 1
// cosines and n - 1 sines. The angle is carried by the same repeated addition
// as there, which is what makes the two forms agree bit for bit.
void MakeFftTwiddles(int32_t n, int32_t direction, double* cosines, double* sines);

// The reference form's bit-reversal permutation as a table: entry i is the
// index whose element it moves to i. Callers that build a transform's input
// can place it there directly and skip the exchanges.
void MakeFftReversal(int32_t n, int32_t* reversal);

// Tables for one n and one direction, owned by the caller.
struct FftPlan {
    const double* cosines;  // MakeFftTwiddles
    const double* sines;
    const int32_t* reversal;  // MakeFftReversal
};

// The transform of input that is already in bit-reversed order (entry i
// holds element reversal[i] of the natural order, where the reference form's
// exchanges would have put it), with everything that depends only on n and
// the direction taken from the plan. Same result as the reference form, bit
// for bit: every butterfly and every scaling performs the same operations on
// the same operands; only the order in which independent butterflies are
// visited differs.
void FftReorderedWithPlan(double* real, double* imaginary, int32_t n, int32_t direction,
                          const FftPlan& plan);

}  // namespace aswf
