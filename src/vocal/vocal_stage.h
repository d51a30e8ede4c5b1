// Vocal cancel/extract, in source positions with no latency: the first
// stage above the source. Owns stream.vocal; consumes stream.vocal.reset at
// its read, for both engines and even while off. The engines: the exact
// one (vocal/vocal_exact.h) and the high-quality one (vocal/vocal_high.h).
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "source/wave_source.h"

namespace aswf {

// The defaults, the block length for the sample rate, and both engines'
// working sets; at open, after the source. May throw std::bad_alloc.
void OpenVocal(AswfStream& stream);

// Source frames [sourcePos, sourcePos + count), through the engine chosen
// when the stage is on. False when a frame the file should have supplied
// could not be read; those frames are silence.
bool ReadVocal(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out);

}  // namespace aswf
