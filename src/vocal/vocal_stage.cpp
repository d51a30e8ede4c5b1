#include "vocal/vocal_stage.h"

#include <cstddef>

#include "aswf.h"
#include "core/maths.h"
#include "vocal/vocal_exact.h"
#include "vocal/vocal_high.h"

namespace aswf {
namespace {

// The header's default phase limit is 20 degrees.
static_assert(ASWF_DEFAULT_PHASE_LIMIT == kPi / 9.0);

// The exact engine's block length for a sample rate: 64 to 128 ms from 8 to
// 256 kHz, so that a bin is about 8 to 16 Hz wide at any of them.
int32_t BlockSizeFor(int32_t sampleRate) {
    if (sampleRate < 16000) return 1024;
    if (sampleRate < 32000) return 2048;
    if (sampleRate < 64000) return 4096;
    if (sampleRate < 128000) return 8192;
    return 16384;
}

}  // namespace

void OpenVocal(AswfStream& stream) {
    VocalState& vocal = stream.vocal;
    vocal.settings = VocalSettings{.mode = 0,
                                   .lowHz = ASWF_DEFAULT_VOCAL_LOW_HZ,
                                   .highHz = ASWF_DEFAULT_VOCAL_HIGH_HZ,
                                   .phaseLimit = ASWF_DEFAULT_PHASE_LIMIT};
    vocal.blockSize = BlockSizeFor(stream.source.sampleRate);
    OpenVocalExact(stream);
    OpenVocalHigh(stream);
}

bool ReadVocal(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out) {
    VocalState& vocal = stream.vocal;
    if (vocal.reset) {
        vocal.exact.cursor = {};
        vocal.high.cursor = {};
        vocal.reset = false;
    }
    switch (stream.quality) {
        case Quality::kExact:
            break;
        case Quality::kHigh: {
            const bool read = vocal.settings.mode == 0
                                  ? ReadWave(stream, sourcePos, count, out)
                                  : ReadVocalHigh(stream, sourcePos, count, out);
            // The high engine hears a non-finite sample as silence from here
            // on: the matrix would carry it into the other channel (0 * NaN
            // is NaN) before the stages that search and filter could.
            if (count > 0) SilenceNonFinite(out, count);
            return read;
        }
    }
    if (vocal.settings.mode == 0) return ReadWave(stream, sourcePos, count, out);
    return ReadVocalExact(stream, sourcePos, count, out);
}

}  // namespace aswf
