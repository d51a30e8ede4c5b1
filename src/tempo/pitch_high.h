// High-quality pitch change: the band-limited resampler in place of linear
// interpolation, chosen by ReadPitched when the engine is high. Positions are
// output positions; output x reads stretched position x * pitch, the same
// product as the exact engine's. Owns stream.pitch.high; drops its cursor
// while stream.stretch.reset is raised.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Fills out[0 .. count) with output positions [outputPos, outputPos + count).
// At pitch 1.0 exactly it is the stretch stage's read; a count of 0 or less
// reads nothing.
void ReadPitchedHigh(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);

}  // namespace aswf
