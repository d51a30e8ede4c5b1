// The ten-band peaking equaliser, in output positions, run by the render
// request over the pitch stage's frames. Owns eqEnabled and eqBands; the
// render request consumes resetEq through ClearEqHistory.
#pragma once

#include <cstdint>

#include "api/stream.h"

namespace aswf {

// Stores the flag, designs all ten bands and clears every history.
void SetEqBands(AswfStream& stream, int32_t enable, const double* frequenciesHz,
                const double* gainsDb, const double* qs);

void ClearEqHistory(AswfStream& stream);

// Filters count frames in place, channel by channel for the stream's channels.
void ApplyEq(AswfStream& stream, StereoFrame* frames, int32_t count);

}  // namespace aswf
