// WSOLA time stretch. Positions are stretched positions; the block at a
// reads source frames from trunc(a * speed). Owns speed, tail, stretchOut and
// stretchIn with their counters; consumes resetStretch only when not bypassed.
#pragma once

#include <cstdint>

#include "api/stream.h"

namespace aswf {

int32_t ReadStretched(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

}  // namespace aswf
