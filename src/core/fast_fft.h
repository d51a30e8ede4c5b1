// The self-sorting transform: radix 4 (radix 2 for the last stage when
// log2 n is odd), natural order in and out, over the caller's separate real
// and imaginary arrays, for power-of-two n from 16 to 65536. Each stage
// reads one pair of arrays and writes the other, in the order the next
// stage reads, so there is no permutation pass; the result is always back
// in the caller's arrays.
//
// Scaling as the vocal stage's transform: the forward direction
// (e^(-2 pi i jk/n)) carries the whole 1/n, the inverse none, so the pair
// is an identity up to rounding. 1/n is a power of two, so a caller who
// wants it elsewhere can move it without changing a bit.
//
// The plain form fixes every result; the vector forms (SSE2, AVX2 where the
// processor has it, Advanced SIMD, SIMD128) run its operations lane by lane
// in its order, and give its bits on every platform. The twiddles come from
// SinPiFolded (core/maths.h), never from the maths library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aswf {

constexpr int32_t kFastFftMinLength = 16;
constexpr int32_t kFastFftMaxLength = 65536;

bool IsFastFftLength(int32_t n);

// Sizes, in doubles, of the two arrays a plan needs: the twiddles, made once
// by MakeFastFftTables and shared by both directions and any number of
// plans, and the scratch, which one transform at a time may use. 0 for a
// length the transform does not take.
size_t FastFftTableSize(int32_t n);
size_t FastFftScratchSize(int32_t n);
void MakeFastFftTables(int32_t n, double* tables);

// kSimd128 is WebAssembly's 128-bit vector set, kNeon aarch64's; a request
// for a form this build or processor lacks gets the best one below it.
enum class FftKernel { kPlain, kSse2, kAvx2, kSimd128, kNeon };

// Whether the form was built into this library and the processor runs it.
bool FftKernelAvailable(FftKernel kernel);

// A view of the caller's arrays; the caller owns them and sizes them once
// (a stage at open), so a transform never allocates. A plan whose n is 0
// (a length the transform does not take) leaves every array untouched.
struct FastFftPlan {
    int32_t n;
    const double* tables;  // FastFftTableSize(n), made by MakeFastFftTables
    double* scratch;       // FastFftScratchSize(n)
    FftKernel kernel;      // the form the calls run
};

// On the fastest form this processor runs, or on the given one (or the
// best available below it).
FastFftPlan FastFftPlanOver(int32_t n, const double* tables, double* scratch);
FastFftPlan FastFftPlanOver(int32_t n, const double* tables, double* scratch, FftKernel kernel);

// In place over n real and n imaginary parts. Parts that are a power of two
// apart in memory (two arrays of 2^k doubles laid end to end) share the
// first-level cache's sets and cost up to twice the time: leave a gap
// between them, as the vocal stages do.
void FastFftForward(const FastFftPlan& plan, double* real, double* imaginary);
void FastFftInverse(const FastFftPlan& plan, double* real, double* imaginary);

// The half spectra of two real signals, bins 0 ... n/2 (n/2 + 1 each).
struct FftPairSpectra {
    double* leftRe;
    double* leftIm;
    double* rightRe;
    double* rightIm;
};

// Two real signals of n in one complex transform, left as the real part and
// right as the imaginary part, then separated by the conjugate symmetry of
// a real signal's spectrum: L[k] = (Z[k] + conj Z[n-k]) / 2,
// R[k] = (Z[k] - conj Z[n-k]) / 2i. Scaled as the forward transform;
// left and right are overwritten (they hold Z afterwards).
void FastFftForwardPair(const FastFftPlan& plan, double* left, double* right,
                        const FftPairSpectra& out);

// Its inverse: Z = L + iR, upper half the conjugate mirror
// conj L[n-k] + i conj R[n-k], through the inverse transform; left and right
// come back as the real and imaginary parts. The imaginary parts of bins 0
// and n/2 are taken as they are (a real signal's are 0). The spectra are
// only read.
void FastFftInversePair(const FastFftPlan& plan, const FftPairSpectra& in, double* left,
                        double* right);

}  // namespace aswf
