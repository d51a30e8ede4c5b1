// Pitch change by linear-interpolation resampling. Positions are output
// positions; output x reads stretched position x * pitch. Keeps no state.
#pragma once

#include <cstdint>

#include "api/stream.h"

namespace aswf {

int32_t ReadPitched(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

}  // namespace aswf
