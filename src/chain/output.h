// The top of the chain: the master volume, and the conversion of frames to
// the host's codes. Positions are output positions.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Volume 1; at open.
void OpenOutput(AswfStream& stream);

// Scales the frames by the volume, channel by channel for the stream's
// channels; volume 1 leaves them untouched.
void ApplyVolume(const AswfStream& stream, StereoFrame* frames, int32_t count);

// Rounding half away from zero, saturating; NaN gives the silence code.
int16_t ConvertSample16(double x);
uint8_t ConvertSample8(double x);
// Rounding to nearest, unclipped: beyond +-1 and infinities stay as they
// are, a double beyond float's range becomes an infinity of its sign; NaN
// gives 0, as it gives the silence code above.
float ConvertSampleFloat(double x);

// Writes count frames as codes: bits 16 selects 16-bit, every other value
// 8-bit; outChannels 2 selects stereo, every other value the left member.
void WriteCodes(const StereoFrame* frames, int32_t count, int32_t bits, int32_t outChannels,
                void* buffer);
void WriteSilenceCodes(int32_t count, int32_t bits, int32_t outChannels, void* buffer);

// The same frames as floats, in the layout WriteCodes gives.
void WriteFloats(const StereoFrame* frames, int32_t count, int32_t outChannels, float* buffer);
void WriteSilenceFloats(int32_t count, int32_t outChannels, float* buffer);

}  // namespace aswf
