#include "tempo/stretch.h"

#include "eq/matrix.h"

namespace aswf {

int32_t ReadStretched(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    ReadMixed(stream, position, count, out);
    return 0;
}

}  // namespace aswf
