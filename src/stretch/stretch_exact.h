// The exact engine's blocks: WSOLA with a fixed block, overlap and seek
// window, each block searched for the offset at which its input best
// continues the tail. Positions are stretched positions. Owns
// stream.stretch.exact; builds into stream.stretch.shared.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// The block that begins at stretchedPos; an empty block where the buffers
// were not sized for the settings.
void MakeExactStretchBlock(AswfStream& stream, int32_t stretchedPos);

// The length of every block at the stream's settings; 0 where they are empty.
int32_t ExactStretchBlockFrames(const AswfStream& stream);

}  // namespace aswf
