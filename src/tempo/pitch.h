// Pitch change by linear-interpolation resampling. Positions are output
// positions; output x reads stretched position x * pitch. Owns
// stream.pitch.settings; keeps no state and consumes no reset flag. On the
// high-quality engine ReadPitched hands the request to ReadPitchedHigh
// (tempo/pitch_high.h). ReadPitched is declared with the chain in
// core/render.h; at pitch 1.0 exactly it is the stretch stage's read.
#pragma once

#include <cstdint>

#include "core/render.h"

namespace aswf {

// Output positions x with |x * pitch| <= 2147483646 form [-hi, hi] (negation
// is exact, so the range is symmetric): the stretched positions of a request
// and the one after its last are then 32-bit positions. Output positions
// beyond hi have no stretched position and are silence, in either engine.
int64_t LastServedPosition(double pitch);

// Stretched frames [stretchedPos, stretchedPos + frames). Positions outside
// 32 bits lie beyond any file and are silence; the rest is asked for in
// pieces that end within 32 bits.
void ReadStretchedSpan(AswfStream& stream, int64_t stretchedPos, int64_t frames, StereoFrame* out);

}  // namespace aswf
