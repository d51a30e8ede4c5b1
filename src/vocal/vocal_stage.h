// Vocal cancel/extract, in source positions with no latency.
// Owns vcutMode, blockSize, the vcut band and limit, blockL/R, overlapL/R,
// hopOut and hopIndex; consumes resetVocal.
#pragma once

#include <cstdint>

#include "api/stream.h"

namespace aswf {

// hopIndex when no hop is held: no position's hop can have this number.
constexpr int32_t kNoHop = INT32_MIN;

int32_t ReadVocal(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

}  // namespace aswf
