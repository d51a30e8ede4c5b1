// The exact engine's vocal stage: hop d of the output is source frames
// d*H ... d*H + H - 1, H = blockSize / 2, from blocks of blockSize that
// overlap by half. Owns stream.vocal.exact.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Sizes and fills the working set (tables, scratch, source) from
// blockSize; at open.
void OpenVocalExact(AswfStream& stream);

// ReadVocal's contract, for a stage that is on.
bool ReadVocalExact(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out);

}  // namespace aswf
