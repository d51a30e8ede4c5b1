// The bottom of the chain: the RIFF/WAVE header walk and the ten-second
// window of raw sample bytes. Positions are source positions (file frames).
// Owns stream.source; consumes no reset flag (the window is no state a
// reset could change: it holds the file's bytes).
#pragma once

#include <cstdint>

#include "core/open_result.h"
#include "core/stream.h"

namespace aswf {

// Fills stream.source from the header and sizes the window. On anything but
// kOpened the record is untouched.
OpenResult OpenSource(AswfStream& stream, const char* path);

// Source frames [sourcePos, sourcePos + count): silence before frame 0 and
// past the end of the data. False when a frame the file should have
// supplied could not be read (the file cannot be reopened or read); those
// frames are silence, and the window is left empty, so that the next read
// tries the file again.
bool ReadWave(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out);

int32_t BytesPerFrame(const AswfStream& stream);

}  // namespace aswf
