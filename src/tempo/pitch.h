// Pitch change by linear-interpolation resampling. Positions are output
// positions; output x reads stretched position x * pitch. Keeps no state and
// consumes no reset flag.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Fills out[0 .. count) with output positions [position, position + count).
// At pitch 1.0 exactly it is the stretch stage's read.
int32_t ReadPitched(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

}  // namespace aswf
