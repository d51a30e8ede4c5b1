// The ten-band peaking equaliser, in output positions, over the pitch
// stage's frames. Owns stream.eq; consumes stream.eq.reset at its read. It
// filters the frames in place and keeps no positions of its own, so its
// histories run on in whatever order the host asks.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "pitch/pitch.h"

namespace aswf {

// Stores the flag, designs all ten bands and clears every history. A band is
// off (gainDb 0) when its frequency is at or above half the sample rate, and
// also when its frequency, gain or Q is not finite, its frequency or Q is not
// positive, or its coefficients would not be finite: such a band would fill
// the stream with NaN until the next change of settings.
void SetEqBands(AswfStream& stream, int32_t enable, const double* frequenciesHz,
                const double* gainsDb, const double* qs);

// Designs one band for sample rate sampleRateHz; the history is left alone.
void DesignEqBand(EqBand& band, double sampleRateHz, double frequencyHz, double gainDb, double q);

void ClearEqHistory(AswfStream& stream);

// Output frames [outputPos, outputPos + count) from the pitch stage,
// filtered while the equaliser is enabled.
void ReadEqualised(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);

// Filters count frames in place, channel by channel for the stream's channels
// (left only for mono; the right members are not touched).
void ApplyEq(AswfStream& stream, StereoFrame* frames, int32_t count);

// The same filter written band by band over the whole buffer, one channel at
// a time. ApplyEq must match it bit for bit, histories included.
void ApplyEqPlain(AswfStream& stream, StereoFrame* frames, int32_t count);

}  // namespace aswf
