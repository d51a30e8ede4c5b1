// The alignment search's reference form, which every faster path must agree with.
// Built into the tests and benchmarks only.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// The sequential scan every faster path must agree with. D(m) sums
// |tail[q] - input[m + q]| over q < compareFrames (an even count) in four
// running sums, left and right of the even frames, then of the odd frames,
// combined as ((A0 + A1) + A2) + A3. m = 0 is the first best; a later m
// replaces the best only when D(m) < D(best), so ties keep the earliest
// offset and a NaN distance never wins (nor is ever beaten at m = 0).
// input must hold candidates + compareFrames - 1 frames.
int32_t FindAlignmentReference(const StereoFrame* tail, const StereoFrame* input,
                               int32_t compareFrames, int32_t candidates);

}  // namespace aswf
