// Vocal cancel/extract, in source positions with no latency: hop d of the
// output is source frames d*H ... d*H + H - 1, H = blockSize / 2.
// Owns vcutMode, blockSize, the vcut band and limit, blockL/R, overlapL/R,
// hopOut, hopIndex and the vocal working set; consumes resetVocal.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// hopIndex when no hop is held: no position's hop can have this number.
constexpr int32_t kNoHop = INT32_MIN;

// Sizes and fills the vocal working set from blockSize; called once at open.
void PrepareVocalWork(AswfStream& stream);

int32_t ReadVocal(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

}  // namespace aswf
