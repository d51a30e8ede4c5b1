// High-quality pitch change: the band-limited resampler (pitch/resampler.h)
// in place of linear interpolation. Positions are output positions; output
// x reads stretched position x * pitch, the same product as the exact
// engine's. Owns stream.pitch.high.
//
// The filter reaches back before a request's first instant, so the stage
// keeps a history of stretched frames and serves that overlap itself rather
// than make the stretch stage step back into a block it has left. What the
// history holds, and whether a request uses it, depends on positions and
// settings alone, never on how the requests before were cut:
// - it holds the stretched frames just before the furthest one read since
//   it began, as many as the widest filter has taps (or all since it began,
//   if fewer);
// - a pass whose filter begins within it continues it: the frames it holds
//   are served from it and the stretch stage reads on from its end, so a
//   jump back or a change of key that lands there replays those frames,
//   read with the settings of their time;
// - any other pass (a jump before it or past its end, the first after a
//   reset) drops it and reads its whole span from the stretch stage, which
//   then begins there.
// It is dropped by the pitch stage's own reset (AswfClrSts, a change of
// engine), when the stretch stage takes its reset, and at pitch 1, where
// the stage is not used. At speed 1, where the stretch stage is bypassed,
// it is kept as at any other speed.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Sizes the table, the history and a pass's span for the widest filter and
// the longest pass; at open. May throw std::bad_alloc.
void OpenPitchHigh(AswfStream& stream);

// ReadPitched's contract. At pitch 1.0 exactly it is the stretch stage's
// read; a count of 0 or less reads nothing.
void ReadPitchedHigh(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);

}  // namespace aswf
