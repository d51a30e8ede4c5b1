// High-quality pitch change: the band-limited resampler in place of linear
// interpolation. Positions are output positions; output x reads stretched
// position x * pitch, the same product as the exact engine's. Owns
// highPitch; drops its history when resetStretch is raised.
#pragma once

#include <cstdint>

#include "api/stream.h"

namespace aswf {

// Fills out[0 .. count) with output positions [position, position + count).
// At pitch 1.0 exactly it is the stretch stage's read; a count of 0 or less
// reads nothing.
int32_t ReadPitchedHigh(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

}  // namespace aswf
