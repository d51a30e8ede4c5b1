// WSOLA time stretch. Positions are stretched positions; the block at
// stretchedPos reads source frames from trunc(stretchedPos * speed).
// Owns stream.stretch; consumes stream.stretch.reset only when not bypassed.
// ReadStretched is declared with the chain in core/render.h.
#pragma once

#include <cstdint>

#include "core/render.h"
#include "core/stream.h"

namespace aswf {

// Builds the block that begins at stretchedPos into stretch.buffers.block,
// faded out of the tail that the last block left.
void MakeStretchBlock(AswfStream& stream, int32_t stretchedPos);

}  // namespace aswf
