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
// faded out of the tail that the last block left. With the high-quality
// engine chosen, tempo/stretch_high.cpp builds it where it takes the
// settings.
void MakeStretchBlock(AswfStream& stream, int32_t stretchedPos);

// Source frames [sourcePos, sourcePos + count) from the matrix stage. Frames
// at position 2147483647 and beyond have no 32-bit position: they lie past
// the end of any file and are silence, so no stage beneath sees a sum that
// overflows. False when the file could not be read for them.
bool FetchInput(AswfStream& stream, int64_t sourcePos, int64_t count, StereoFrame* out);

}  // namespace aswf
