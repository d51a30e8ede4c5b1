// The 2x2 channel matrix, in source positions, over the vocal stage's frames.
// Owns stream.mix; keeps no state and consumes no reset flag. A mono stream
// passes through untouched.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "vocal/vocal_stage.h"

namespace aswf {

// The identity matrix; at open.
void OpenMix(AswfStream& stream);

// Source frames [sourcePos, sourcePos + count) from the vocal stage, mixed.
// False when a frame the file should have supplied could not be read.
bool ReadMixed(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out);

}  // namespace aswf
