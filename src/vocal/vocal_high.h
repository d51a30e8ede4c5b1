// The high-quality engine's vocal stage, in source positions with no
// latency: blocks of 4 * blockSize frames (vocal.high.blockSize) overlap by
// three quarters, block b starting at source frame b*Q (Q = blockSize, a
// quarter block), and hop q, source frames q*Q ... q*Q + Q - 1, is complete
// once block q is added. Owns stream.vocal.high.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Sizes and fills the engine's working set from blockSize; at open.
void OpenVocalHigh(AswfStream& stream);

// ReadVocal's contract, for a stage that is on.
bool ReadVocalHigh(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out);

}  // namespace aswf
