#include "tempo/pitch.h"

#include "tempo/stretch.h"

namespace aswf {

int32_t ReadPitched(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    ReadStretched(stream, position, count, out);
    return 0;
}

}  // namespace aswf
