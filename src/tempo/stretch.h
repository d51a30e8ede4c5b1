// WSOLA time stretch. Positions are stretched positions; the block at a
// reads source frames from trunc(a * speed). Owns speed, tail, stretchOut and
// stretchIn with their counters; consumes resetStretch only when not bypassed.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Fills out[0 .. count) with stretched positions [position, position + count).
// At speed 1.0 exactly it is the matrix stage's read and touches no field.
int32_t ReadStretched(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

// Builds the block that begins at stretched position a into stretchOut,
// faded out of the tail that the last block left.
int32_t MakeStretchBlock(AswfStream& stream, int32_t a);

}  // namespace aswf
