#include "mix/matrix.h"

#include "vocal/vocal_stage.h"

namespace aswf {

int32_t ReadMixed(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    ReadVocal(stream, position, count, out);
    if (stream.channels != 2) return 0;
    const double ll = stream.mixLL;
    const double lr = stream.mixLR;
    const double rl = stream.mixRL;
    const double rr = stream.mixRR;
    // The identity is the neutral setting and passes frames through: the
    // products would turn an infinite sample into NaN in the other channel
    // (0 * inf) and +-0 into +0. NaN gains compare unequal, so never neutral.
    if (ll == 1.0 && lr == 0.0 && rl == 0.0 && rr == 1.0) return 0;
    for (int32_t i = 0; i < count; ++i) {
        // Both outputs use the frame as it came in.
        const double left = out[i].left;
        const double right = out[i].right;
        out[i].left = ll * left + rl * right;
        out[i].right = lr * left + rr * right;
    }
    return 0;
}

}  // namespace aswf
