// High-quality pitch change: the band-limited resampler (pitch/resampler.h)
// in place of linear interpolation. Positions are output positions; output
// x reads stretched position x * pitch, the same product as the exact
// engine's. Owns stream.pitch.high; drops its history while the stretch
// stage's reset is pending.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Sizes the table, the history and a pass's span for the widest filter and
// the longest pass; at open. May throw std::bad_alloc.
void OpenPitchHigh(AswfStream& stream);

// ReadPitched's contract. At pitch 1.0 exactly it is the stretch stage's
// read; a count of 0 or less reads nothing.
void ReadPitchedHigh(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);

}  // namespace aswf
