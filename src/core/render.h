// The chain, as a render request pulls it: each stage's read function asks
// the one below for the frames it needs, so a render reads top to bottom.
//
//   stage    read function  file                    positions in      state it carries
//   output   RenderFrames   core/render.cpp         output frames     output.settings (volume)
//   eq       ApplyEq        eq/equaliser.cpp        output frames     eq: bands with histories
//   pitch    ReadPitched    tempo/pitch.cpp         output frames     pitch.settings only;
//                           tempo/pitch_high.cpp                      high engine: pitch.high
//   stretch  ReadStretched  tempo/stretch.cpp       stretched frames  stretch: block, input, tail
//   mix      ReadMixed      mix/matrix.cpp          source frames     mix.matrix only
//   vocal    ReadVocal      vocal/vocal_stage.cpp   source frames     vocal: held hop, overlap
//   source   ReadWave       source/wave_source.cpp  source frames     source.window
//
// Output frame x is stretched frame x * pitch; stretched frame a begins a
// block read from source frame trunc(a * speed). The equaliser filters the
// pitch stage's frames in place and keeps no positions of its own, so its
// histories run on in whatever order the host asks. AswfClrSts raises the
// reset flags of vocal, stretch and eq; each stage consumes its own.
//
// Every read fills out[0 .. count) and nothing else; a count of 0 or less
// writes nothing (though it may still compute the state it would start from).
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Output frames [outputPos, outputPos + count), after the volume.
void RenderFrames(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);
void ReadPitched(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);
void ReadStretched(AswfStream& stream, int32_t stretchedPos, int32_t count, StereoFrame* out);
// False when a frame the file should have supplied could not be read (the
// file cannot be reopened or read); those frames are silence.
bool ReadMixed(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out);
bool ReadVocal(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out);
// Silence before frame 0 and past the end of the data. On false the window
// is left empty, so that the next read tries the file again.
bool ReadWave(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out);

// Rounding half away from zero, saturating; NaN gives the silence code.
int16_t ConvertSample16(double x);
uint8_t ConvertSample8(double x);

// Writes count frames as codes: bits 16 selects 16-bit, every other value
// 8-bit; outChannels 2 selects stereo, every other value the left member.
void WriteCodes(const StereoFrame* frames, int32_t count, int32_t bits, int32_t outChannels,
                void* buffer);
void WriteSilenceCodes(int32_t count, int32_t bits, int32_t outChannels, void* buffer);

// AswfGetData on an open stream: renders and converts. When memory for the
// request cannot be obtained the host gets silence codes.
void GetData(AswfStream& stream, void* buffer, int32_t outputPos, int32_t count, int32_t bits,
             int32_t outChannels);

}  // namespace aswf
