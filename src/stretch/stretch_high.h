// The high-quality engine's stretch (ASWF_QUALITY_HIGH): a phase vocoder
// whose time map is anchored at the attacks, so that steady tones stay
// clean and drum hits stay single and on time. Positions are stretched
// positions, as in stretch/stretch.h. Owns stream.stretch.high; builds into
// stream.stretch.shared, as the exact engine does.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Speeds the engine stretches at; at others MakeStretchBlock builds the
// exact engine's block (and below kHighStretchMinRate frames per second
// too).
constexpr double kHighStretchMinSpeed = 1.0 / 64.0;
constexpr double kHighStretchMaxSpeed = 2.5;
constexpr int32_t kHighStretchMinRate = 8000;

// Sizes stretch.high's buffers for the stream's sample rate; at open. May
// throw std::bad_alloc.
void OpenStretchHigh(AswfStream& stream);

// Builds the block, one hop on the frames' grid, that holds stretchedPos,
// as MakeStretchBlock does (the seam frame already kept); false when the engine does not take the
// settings, and the exact engine is to build it.
bool MakeHighStretchBlock(AswfStream& stream, int32_t stretchedPos);

// How far past the current block a read may land and still have the blocks
// between built one after another, as a read front to back builds them:
// the frames a jump's warm-up would analyse anyway; 0 when the engine does
// not take the settings.
int32_t HighStretchContinuedFrames(const AswfStream& stream);

}  // namespace aswf
