/*
 * Turns a path into a ready record: the header is parsed first, because the sample rate it yields
 * sizes the vocal and stretch arrays, and then the neutral settings are filled in. Any failure,
 * thrown or returned, leaves the record value-initialised, so later calls see it as not open.
 */
#include "core/open.h"

#include <cstddef>

#include "source/wave_source.h"
#include "tempo/stretch_high.h"
#include "vocal/vocal_stage.h"

namespace aswf {
namespace {

// The vocal stage's block length for a sample rate.
int32_t BlockSizeFor(int32_t sampleRate) {
    // Each limit doubles the block, so from 16000 to 128000 Hz it lasts 64 to 128 ms: 44100 Hz
    // gives 4096 frames, about 93 ms.
    if (sampleRate < 16000) return 1024;
    if (sampleRate < 32000) return 2048;
    if (sampleRate < 64000) return 4096;
    if (sampleRate < 128000) return 8192;
    return 16384;
}

// May throw when memory cannot be obtained.
OpenResult Open(AswfStream& stream, const char* path) {
    const OpenResult result = ParseWaveHeader(stream, path);
    if (result != OpenResult::kOpened) return result;

    VocalState& vocal = stream.vocal;
    vocal.settings = VocalSettings{0, 150.0, 14000.0, 0.3490658503988659};
    vocal.blockSize = BlockSizeFor(stream.source.sampleRate);
    const auto blockSize = static_cast<size_t>(vocal.blockSize);
    ResizeZeroed(vocal.buffers.blockL, blockSize);
    ResizeZeroed(vocal.buffers.blockR, blockSize);
    ResizeZeroed(vocal.buffers.overlapL, blockSize);
    ResizeZeroed(vocal.buffers.overlapR, blockSize);
    ResizeZeroed(vocal.buffers.hopOut, blockSize / 2);
    // Must follow the blockSize assignment, from which the working set is sized.
    PrepareVocalWork(stream);

    stream.mix.matrix = ChannelMatrix{1.0, 0.0, 0.0, 1.0};
    stream.stretch.settings.speed = 1.0;

    const double rate = stream.source.sampleRate;
    StretchBuffers& stretch = stream.stretch.buffers;
    // Lengths truncate to whole frames: 44100 Hz gives a tail of 4410 and a block of 17640.
    ResizeZeroed(stretch.tail, static_cast<size_t>(rate * 0.1));
    ResizeZeroed(stretch.block, static_cast<size_t>(rate * 0.4));
    ResizeZeroed(stretch.input, static_cast<size_t>(rate * 0.4));
    SizeHighStretch(stream);

    stream.pitch.settings.ratio = 1.0;
    stream.output.settings.volume = 1.0;
    return OpenResult::kOpened;
}

}  // namespace

OpenResult OpenStream(AswfStream& stream, const char* path) noexcept {
    try {
        const OpenResult result = Open(stream, path);
        // Clears whatever parsing had stored before it failed.
        if (result != OpenResult::kOpened) stream = AswfStream{};
        return result;
    } catch (...) {
        // The file needs more memory than can be had: a failed record.
        stream = AswfStream{};
        return OpenResult::kOutOfMemory;
    }
}

}  // namespace aswf
