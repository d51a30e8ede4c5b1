/*
 * Measures each offset in full and in increasing order, with neither pruning nor vectors, so the
 * choice rests only on the order of additions written here.
 */
#include "stretch/alignment_reference.h"

#include <cmath>

namespace aswf {

int32_t FindAlignmentReference(const StereoFrame* tail, const StereoFrame* input,
                               int32_t compareFrames, int32_t candidates) {
    int32_t best = 0;
    double bestDistance = 0.0;
    for (int32_t m = 0; m < candidates; ++m) {
        const StereoFrame* x = input + m;
        double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
        for (int32_t q = 0; q + 1 < compareFrames; q += 2) {
            a0 += std::fabs(tail[q].left - x[q].left);
            a1 += std::fabs(tail[q].right - x[q].right);
            a2 += std::fabs(tail[q + 1].left - x[q + 1].left);
            a3 += std::fabs(tail[q + 1].right - x[q + 1].right);
        }
        const double distance = ((a0 + a1) + a2) + a3;
        // m == 0 seeds bestDistance, since no distance could fall below its initial 0.0; with no
        // candidates the result is 0.
        if (m == 0 || distance < bestDistance) {
            best = m;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace aswf
