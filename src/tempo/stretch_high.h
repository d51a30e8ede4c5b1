// The high-quality engine's block placement (ASWF_QUALITY_HIGH): WSOLA that
// knows where the attacks are. Positions are stretched positions, as in
// tempo/stretch.h. Owns stream.stretch.buffers.high and cursor.high; shares
// the tail, the block and the rest of the cursor with the exact engine, and
// ReadStretched, the seam frame and the reset flag with it.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Speeds the engine places blocks for; at others MakeStretchBlock builds
// the exact engine's block (and below kHighStretchMinRate frames per
// second too).
constexpr double kHighStretchMinSpeed = 1.0 / 64.0;
constexpr double kHighStretchMaxSpeed = 2.5;
constexpr int32_t kHighStretchMinRate = 8000;

// Sizes buffers.high for the stream's sample rate; at open. May throw
// std::bad_alloc.
void SizeHighStretch(AswfStream& stream);

// Builds the block that begins at stretchedPos, as MakeStretchBlock does
// (the seam frame already kept); false when the engine does not take the
// settings, and the exact engine is to build it.
bool MakeHighStretchBlock(AswfStream& stream, int32_t stretchedPos);

}  // namespace aswf
