// The exact engine's pitch change: linear interpolation between the two
// stretched frames around x * pitch. Owns stream.pitch.exact (a request's
// temporaries); keeps no state between requests.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// ReadPitched's contract at a pitch other than 1.
void ReadPitchedExact(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);

}  // namespace aswf
