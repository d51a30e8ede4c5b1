// The bottom of the chain: the RIFF/WAVE header walk and the ten-second
// window of raw sample bytes. Positions are source positions (file frames).
// Owns stream.source; consumes no reset flag (the window is no state a
// reset could change: it holds the file's bytes).
#pragma once

#include <cstdint>

#include "core/open.h"
#include "core/stream.h"

namespace aswf {

// Fills stream.source from the header and sizes the window. On anything but
// kOpened the record is untouched.
OpenResult ParseWaveHeader(AswfStream& stream, const char* path);

int32_t BytesPerFrame(const AswfStream& stream);

}  // namespace aswf
