// The stretch stage's alignment search: the offset, within the seek window,
// at which the input best continues the tail. Pure kernels over frame arrays;
// they never see the stream record.
#pragma once

#include <cstdint>

#include "api/stream.h"

namespace aswf {

enum class AlignmentKernel { kPlain, kSse2, kAvx2, kNeon };

// Whether the kernel was built into this library and the processor runs it.
bool AlignmentKernelAvailable(AlignmentKernel kernel);

// The sequential scan every faster path must agree with. D(m) sums
// |tail[q] - input[m + q]| over q < compareFrames (an even count) in four
// running sums, left and right of the even frames, then of the odd frames,
// combined as ((A0 + A1) + A2) + A3. m = 0 is the first best; a later m
// replaces the best only when D(m) < D(best), so ties keep the earliest
// offset and a NaN distance never wins (nor is ever beaten at m = 0).
// input must hold candidates + compareFrames - 1 frames.
int32_t FindAlignmentReference(const StereoFrame* tail, const StereoFrame* input,
                               int32_t compareFrames, int32_t candidates);

// The same choice, on the given kernel (or the best available one below it),
// with or without dropping candidates whose partial distance can no longer win.
int32_t FindAlignmentWith(const StereoFrame* tail, const StereoFrame* input, int32_t compareFrames,
                          int32_t candidates, AlignmentKernel kernel, bool earlyExit);

// The fastest path this processor runs.
int32_t FindAlignment(const StereoFrame* tail, const StereoFrame* input, int32_t compareFrames,
                      int32_t candidates);

}  // namespace aswf
