// The stretch stage's alignment search: the offset, within the seek window,
// at which the input best continues the tail. Pure kernels over frame arrays;
// they never see the stream record.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// kSimd128 is WebAssembly's 128-bit vector set, the counterpart of SSE2 in
// a build for the browser, and kNeon aarch64's; a request for a kernel this
// build lacks falls back to the best one it has.
enum class AlignmentKernel { kPlain, kSse2, kAvx2, kSimd128, kNeon };

// Whether the kernel was built into this library and the processor runs it.
bool AlignmentKernelAvailable(AlignmentKernel kernel);

// The offset m < candidates whose distance D(m), the sum of
// |tail[q] - input[m + q]| over q < compareFrames in four running sums, is
// least; ties keep the earliest offset and NaN never wins. The sequential
// scan that fixes the sums' order is FindAlignmentReference
// (alignment_reference.h), and every path here chooses as it does: on the
// given kernel (or the best available one below it), with or without
// dropping candidates whose partial distance can no longer win.
int32_t FindAlignmentWith(const StereoFrame* tail, const StereoFrame* input, int32_t compareFrames,
                          int32_t candidates, AlignmentKernel kernel, bool earlyExit);

// The fastest path this processor runs.
int32_t FindAlignment(const StereoFrame* tail, const StereoFrame* input, int32_t compareFrames,
                      int32_t candidates);

}  // namespace aswf
