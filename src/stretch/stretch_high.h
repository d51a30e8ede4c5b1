// The high-quality engine's block placement (ASWF_QUALITY_HIGH): WSOLA that
// knows where the attacks are. Positions are stretched positions, as in
// stretch/stretch.h. Owns stream.stretch.high; builds into
// stream.stretch.shared, as the exact engine does.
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

// The offset m < candidates at which input best continues tail over
// compared frames, as FindAlignment (stretch/alignment.h) measures it, from
// a first pass over every step-th offset and frame and a second over all
// frames of the 2 step - 1 offsets around that pass's best. coarse is
// scratch for the first pass, coarseFrames long; without room for it (or
// at step 1) every offset is compared on all frames.
int32_t CoarseThenFineAlignment(const StereoFrame* tail, const StereoFrame* input, int32_t compared,
                                int32_t candidates, int32_t step, StereoFrame* coarse,
                                int64_t coarseFrames);

// Sizes stretch.high's buffers for the stream's sample rate; at open. May
// throw std::bad_alloc.
void OpenStretchHigh(AswfStream& stream);

// Builds the block that begins at stretchedPos, as MakeStretchBlock does
// (the seam frame already kept); false when the engine does not take the
// settings, and the exact engine is to build it.
bool MakeHighStretchBlock(AswfStream& stream, int32_t stretchedPos);

// The length of an ordinary block at the stream's settings (a block within
// a zone or just before one may be shorter or longer); 0 when the engine
// does not take the settings.
int32_t HighStretchBlockFrames(const AswfStream& stream);

}  // namespace aswf
