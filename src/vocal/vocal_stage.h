// Vocal cancel/extract, in source positions with no latency: hop d of the
// output is source frames d*H ... d*H + H - 1, H = blockSize / 2.
// Owns stream.vocal; consumes stream.vocal.reset, even while off.
// ReadVocal is declared with the chain in core/render.h.
#pragma once

#include "core/render.h"
#include "core/stream.h"

namespace aswf {

// Sizes and fills the working set (tables, scratch, source) from blockSize;
// called once at open.
void PrepareVocalWork(AswfStream& stream);

}  // namespace aswf
