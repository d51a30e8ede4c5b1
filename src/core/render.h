// The render request: runs the chain for a stretch of output positions,
// then the equaliser and the volume, and converts the result into PCM codes.
// Consumes resetEq; owns volume.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Rounding half away from zero, saturating; NaN gives the silence code.
int16_t ConvertSample16(double x);
uint8_t ConvertSample8(double x);

int32_t RenderFrames(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out);

// Writes count frames as codes: bits 16 selects 16-bit, every other value
// 8-bit; outChannels 2 selects stereo, every other value the left member.
void WriteCodes(const StereoFrame* frames, int32_t count, int32_t bits, int32_t outChannels,
                void* buffer);
void WriteSilenceCodes(int32_t count, int32_t bits, int32_t outChannels, void* buffer);

// AswfGetData on an open stream: renders and converts. When memory for the
// request cannot be obtained the host gets silence codes.
void GetData(AswfStream& stream, void* buffer, int32_t position, int32_t count, int32_t bits,
             int32_t outChannels);

}  // namespace aswf
