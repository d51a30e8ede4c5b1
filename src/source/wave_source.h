// The bottom of the chain: the RIFF/WAVE header walk and the ten-second
// window of raw sample bytes. Positions are source positions (file frames).
// Owns path, the format fields, cache, cacheStart and cacheFrames.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// 0 accepted (fields and window filled), 1 cannot open, 2 not usable.
// On 1 and 2 the record is untouched.
int32_t ParseWaveHeader(AswfStream& stream, const char* path);

// Fills out[0 .. count) with source frames position .. position + count - 1;
// silence before position 0 and past the end of the data. Returns 1 when
// the file could not be reopened or read; the frames it could not decode are
// then silence too, and the next request tries the file again.
int32_t ReadWave(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

int32_t BytesPerFrame(const AswfStream& stream);

}  // namespace aswf
