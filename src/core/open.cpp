#include "core/open.h"

#include <cstddef>

#include "source/wave_source.h"
#include "vocal/vocal_stage.h"

namespace aswf {
namespace {

// The vocal stage's block length for a sample rate.
int32_t BlockSizeFor(int32_t sampleRate) {
    if (sampleRate < 16000) return 1024;
    if (sampleRate < 32000) return 2048;
    if (sampleRate < 64000) return 4096;
    if (sampleRate < 128000) return 8192;
    return 16384;
}

}  // namespace

int32_t OpenStream(AswfStream& stream, const char* path) {
    const int32_t result = ParseWaveHeader(stream, path);
    if (result != 0) return result;

    stream.vcutLowHz = 150.0;
    stream.vcutHighHz = 14000.0;
    stream.hopIndex = kNoHop;
    stream.vcutPhaseLimit = 0.3490658503988659;
    stream.blockSize = BlockSizeFor(stream.sampleRate);
    const auto blockSize = static_cast<size_t>(stream.blockSize);
    stream.blockL.assign(blockSize, 0.0);
    stream.blockR.assign(blockSize, 0.0);
    stream.overlapL.assign(blockSize, 0.0);
    stream.overlapR.assign(blockSize, 0.0);
    stream.hopOut.assign(blockSize / 2, StereoFrame{});
    PrepareVocalWork(stream);

    stream.mixLL = 1.0;  // the identity: mixLR and mixRL stay 0
    stream.mixRR = 1.0;
    stream.speed = 1.0;

    const double rate = stream.sampleRate;
    stream.tail.assign(static_cast<size_t>(rate * 0.1), StereoFrame{});
    stream.stretchOut.assign(static_cast<size_t>(rate * 0.4), StereoFrame{});
    stream.stretchIn.assign(static_cast<size_t>(rate * 0.4), StereoFrame{});

    stream.pitch = 1.0;
    stream.volume = 1.0;
    return 0;
}

}  // namespace aswf
