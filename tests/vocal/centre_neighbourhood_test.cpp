// What the high-quality engine's centre decision is tuned to: how far and
// how strongly a bin's neighbours count in its statistics, on spectra made
// by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "core/maths.h"
#include "vocal/centre_estimate.h"

namespace aswf {
namespace {

constexpr double kDegree = kPi / 180.0;

// A hand-made half spectrum of 65 bins, the whole of it in the band: a
// centred partial in bin 32, and beside it a part in opposite phase in the
// two channels. A bin whose neighbourhood shares nothing in phase has no
// centre; the neighbourhood is the bin and two bins on either side at half
// weight, so an opposite part of more than twice the partial's power one
// or two bins away takes its centre, less leaves it, and three bins away
// nothing counts.
TEST(SeparateCentre, TheNeighbourhoodIsTwoBinsEitherSideAtHalfWeight) {
    const int32_t middle = 64, bins = middle + 1, k = 32;
    const CentreLimits limits = MakeCentreLimits(2 * middle, 2.0 * middle, 0.0, middle, 0.35);
    ASSERT_EQ(limits.lo, 0);
    ASSERT_EQ(limits.hi, middle);
    struct Case {
        int32_t offset;  // of the opposite part's bin from the partial's
        double power;    // of the opposite part, the partial's being 1
        bool centre;
    } cases[] = {
        {1, 1.8, true},  {1, 2.2, false},  {-1, 2.2, false}, {2, 1.8, true},
        {2, 2.2, false}, {-2, 2.2, false}, {3, 100.0, true}, {-3, 100.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a part of power " << c.power << " at " << c.offset);
        std::vector<double> arrays(10 * static_cast<size_t>(bins), 0.0);
        double* a = arrays.data();
        const BlockSpectra s{a,
                             a + bins,
                             a + 2 * bins,
                             a + 3 * bins,
                             a + 4 * bins,
                             a + 5 * bins,
                             a + 6 * bins,
                             a + 7 * bins,
                             a + 8 * bins,
                             a + 9 * bins};
        const auto put = [&](int32_t bin, double left, double right) {
            s.leftRe[bin] = left;
            s.rightRe[bin] = right;
            s.powerL[bin] = left * left;
            s.powerR[bin] = right * right;
            s.cross[bin] = left * right;
        };
        put(k, 1.0, 1.0);
        const double amplitude = std::sqrt(c.power);
        put(k + c.offset, amplitude, -amplitude);
        SeparateCentre(s, middle, 1, limits);
        // Cancel takes the partial's share, or leaves it: half of it, since
        // the shares are smoothed over a bin and its neighbours (1/4 1/2
        // 1/4) and neither neighbour has a centre.
        EXPECT_EQ(s.leftRe[k], c.centre ? 0.5 : 1.0);
        EXPECT_EQ(s.rightRe[k], c.centre ? 0.5 : 1.0);
    }
}

}  // namespace
}  // namespace aswf
