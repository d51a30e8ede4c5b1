// WSOLA time stretch. Positions are stretched positions; the block at
// stretchedPos reads source frames from trunc(stretchedPos * speed). Owns
// stream.stretch; consumes stream.stretch.reset only when not bypassed.
// The engines build the blocks this stage serves: the exact one
// (stretch/stretch_exact.h) and, where it takes the settings, the
// high-quality one (stretch/stretch_high.h).
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "mix/matrix.h"

namespace aswf {

// Speed 1 and the buffers both engines need for the sample rate; at open.
// May throw std::bad_alloc.
void OpenStretch(AswfStream& stream);

// Stretched frames [stretchedPos, stretchedPos + count). A count of 0 or
// less writes nothing, though it may build the block at stretchedPos.
void ReadStretched(AswfStream& stream, int32_t stretchedPos, int32_t count, StereoFrame* out);

// Whether the stage passes the matrix stage's frames straight through
// (speed 1): then it keeps no blocks, and a reset raised waits.
bool StretchBypassed(const AswfStream& stream);

// Whether the stage will start afresh at its next read: the stage above,
// which keeps stretched frames of its own, drops them with it.
bool StretchResetPending(const AswfStream& stream);

// Builds the block that begins at stretchedPos into the shared block,
// faded out of the tail that the last block left, by the engine chosen.
void MakeStretchBlock(AswfStream& stream, int32_t stretchedPos);

// Source frames [sourcePos, sourcePos + count) from the matrix stage. Frames
// at position 2147483647 and beyond have no 32-bit position: they lie past
// the end of any file and are silence, so no stage beneath sees a sum that
// overflows. False when the file could not be read for them.
bool FetchInput(AswfStream& stream, int64_t sourcePos, int64_t count, StereoFrame* out);

// out[0 .. len): the first fade frames faded from tail into from, the
// rest from itself. The weight is the running sum v += 1 / fadeOver, not
// k / fadeOver: its rounding is part of the result, in both engines.
void CrossfadeBlock(const StereoFrame* tail, const StereoFrame* from, int32_t fade,
                    int32_t fadeOver, int32_t len, StereoFrame* out);

}  // namespace aswf
