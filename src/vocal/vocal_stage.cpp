#include "vocal/vocal_stage.h"

#include "source/wave_source.h"

namespace aswf {

int32_t ReadVocal(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    if (stream.resetVocal != 0) {
        stream.hopIndex = kNoHop;
        stream.resetVocal = 0;
    }
    ReadWave(stream, position, count, out);
    return 0;
}

}  // namespace aswf
