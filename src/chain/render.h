// The chain, as a render request pulls it: each stage's read function asks
// the one below for the frames it needs, and each stage's header includes
// the one below, so the include graph draws the chain.
//
//   stage    read function  folder    positions in      state it carries
//   output   RenderFrames   chain/    output frames     output.settings (volume)
//   eq       ReadEqualised  eq/       output frames     eq: bands with histories
//   pitch    ReadPitched    pitch/    output frames     pitch: high engine's table, history
//   stretch  ReadStretched  stretch/  stretched frames  stretch: block, tail, each engine's input
//   mix      ReadMixed      mix/      source frames     mix.matrix only
//   vocal    ReadVocal      vocal/    source frames     vocal: each engine's held hop, overlap
//   source   ReadWave       source/   source frames     source.window
//
// Output frame x is stretched frame x * pitch; stretched frame a begins a
// block read from source frame trunc(a * speed). Where a stage has two
// engines (vocal, stretch, pitch), its read entry switches on
// stream.quality. AswfClrSts raises the reset flags of vocal, stretch, pitch
// and eq (RaiseResets); each stage consumes its own at its read.
//
// Every read fills out[0 .. count) and nothing else; a count of 0 or less
// writes nothing (though it may still compute the state it would start from).
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Output frames [outputPos, outputPos + count), after the volume.
void RenderFrames(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out);

// AswfGetData on an open stream: renders and converts. When memory for the
// request cannot be obtained the host gets silence codes.
void GetData(AswfStream& stream, void* buffer, int32_t outputPos, int32_t count, int32_t bits,
             int32_t outChannels);

// AswfGetFloat on an open stream: the frames GetData would convert, as
// floats; silence when memory for the request cannot be obtained.
void GetFloat(AswfStream& stream, float* buffer, int32_t outputPos, int32_t count,
              int32_t outChannels);

// Every stage forgets what it carried from the requests before.
void RaiseResets(AswfStream& stream);

}  // namespace aswf
