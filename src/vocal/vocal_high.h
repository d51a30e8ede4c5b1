// The high-quality engine's vocal stage, in source positions with no
// latency: blocks of 4 * blockSize frames (vocalHigh.blockSize) overlap by
// three quarters, block b starting at source frame b*Q (Q = blockSize, a
// quarter block), and hop q, source frames q*Q ... q*Q + Q - 1, is complete
// once block q is added. Owns stream.vocalHigh; ReadVocal consumes
// resetVocal for both engines.
#pragma once

#include <cstdint>

#include "api/stream.h"

namespace aswf {

// Sizes and fills the engine's working set from blockSize; called once at
// open.
void PrepareVocalHigh(AswfStream& stream);

// Forgets the hop held, so that the next read computes its hop afresh.
void ForgetVocalHigh(AswfStream& stream);

int32_t ReadVocalHigh(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

}  // namespace aswf
