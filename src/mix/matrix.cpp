#include "mix/matrix.h"

#include "aswf.h"

namespace aswf {

void OpenMix(AswfStream& stream) {
    stream.mix.matrix = ChannelMatrix{ASWF_DEFAULT_MATRIX_LL, ASWF_DEFAULT_MATRIX_LR,
                                      ASWF_DEFAULT_MATRIX_RL, ASWF_DEFAULT_MATRIX_RR};
}

bool ReadMixed(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out) {
    const bool read = ReadVocal(stream, sourcePos, count, out);
    if (stream.source.channels != 2) return read;
    const ChannelMatrix& m = stream.mix.matrix;
    // The identity is the neutral setting and passes frames through: the
    // products would turn an infinite sample into NaN in the other channel
    // (0 * inf) and +-0 into +0. NaN gains compare unequal, so never neutral.
    if (m.ll == 1.0 && m.lr == 0.0 && m.rl == 0.0 && m.rr == 1.0) return read;
    for (int32_t i = 0; i < count; ++i) {
        // Both outputs use the frame as it came in.
        const double left = out[i].left;
        const double right = out[i].right;
        out[i].left = m.ll * left + m.rl * right;
        out[i].right = m.lr * left + m.rr * right;
    }
    return read;
}

}  // namespace aswf
