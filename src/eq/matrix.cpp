/*
 * Passes the request straight to the vocal stage, applying no channel gains.
 */
#include "eq/matrix.h"

#include "vocal/vocal_stage.h"

namespace aswf {

int32_t ReadMixed(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    ReadVocal(stream, position, count, out);
    return 0;
}

}  // namespace aswf
