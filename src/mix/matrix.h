// The 2x2 channel matrix, in source positions. Owns mixLL, mixLR, mixRL,
// mixRR; a mono stream passes through untouched.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

int32_t ReadMixed(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

}  // namespace aswf
