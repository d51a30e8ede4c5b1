// Pitch change by resampling the stretched frames. Positions are output
// positions; output x reads stretched position x * pitch. Owns
// stream.pitch; consumes stream.pitch.reset at its read, and the high
// engine also drops its history when the stretch stage starts afresh
// (StretchResetPending). The engines: linear interpolation
// (pitch/pitch_exact.h) and the band-limited resampler (pitch/pitch_high.h).
// At pitch 1.0 exactly the stage is the stretch stage's read.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "stretch/stretch.h"

namespace aswf {

// Pitch 1 and both engines' working sets; at open. May throw
// std::bad_alloc.
void OpenPitch(AswfStream& stream);

// Output frames [outputPos, outputPos + count). A count of 0 or less
// writes nothing (though the exact engine still asks the stretch stage for
// the frames it would start from).
void ReadPitched(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);

// Gives back what a request beyond the kept temporaries took for itself.
void ReleasePitchTemporaries(AswfStream& stream) noexcept;

// Output positions x with |x * pitch| <= 2147483646 form [-hi, hi] (negation
// is exact, so the range is symmetric): the stretched positions of a request
// and the one after its last are then 32-bit positions. Output positions
// beyond hi have no stretched position and are silence, in either engine.
int64_t LastServedPosition(double pitch);

// The output positions [*first, *last] of a request (count >= 1) that have
// stretched positions; the rest of out is filled with silence. False, with
// all of out silence, when none has.
bool TrimToServed(double pitch, int32_t outputPos, int32_t count, StereoFrame* out, int64_t* first,
                  int64_t* last);

// Stretched frames [stretchedPos, stretchedPos + frames). Positions outside
// 32 bits lie beyond any file and are silence; the rest is asked for in
// pieces that end within 32 bits.
void ReadStretchedSpan(AswfStream& stream, int64_t stretchedPos, int64_t frames, StereoFrame* out);

}  // namespace aswf
