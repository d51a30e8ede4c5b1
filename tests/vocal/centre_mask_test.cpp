// The centre mask: weights bin by bin, the band edges, whole blocks through
// the reference pipeline, and the table-driven pipeline against it.
#include "vocal/centre_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "compare.h"
#include "vocal/centre_mask_reference.h"

namespace aswf {
namespace {

using test::SameBits;
using test::SamplesNear;

constexpr double kDefaultLimit = 0.3490658503988659;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The centre weight MaskCentre gives bin 1 of an 8-point block whose band
// holds every bin, read back through the extract mode (magnitude * r).
double WeightOf(double phaseL, double phaseR, double limit) {
    std::vector<double> magL(5, 1.0), magR(5, 1.0), phL(5, 0.0), phR(5, 0.0);
    phL[1] = phaseL;
    phR[1] = phaseR;
    MaskCentre(magL.data(), magR.data(), phL.data(), phR.data(), 8, 2, 8.0, 0.0, 100.0, limit);
    EXPECT_EQ(magL[1], magR[1]);
    return magL[1];
}

TEST(MaskCentre, WeightsAlongThePhaseDifference) {
    const double wrapped = 6.0 - 6.283185307179586;  // 3 - (-3), wrapped once
    struct Case {
        const char* name;
        double phaseL, phaseR, limit, weight;
    };
    const Case cases[] = {
        {"in phase", 0.7, 0.7, kDefaultLimit, 1.0},
        {"small difference", 0.1, 0.0, kDefaultLimit, std::cos(0.1)},
        {"wrap from above", 3.0, -3.0, kDefaultLimit,
         std::cos(wrapped) * (5.0 - 5.0 * std::fabs(wrapped) / kDefaultLimit)},
        {"wrap from below", -3.0, 3.0, kDefaultLimit,
         std::cos(-wrapped) * (5.0 - 5.0 * std::fabs(wrapped) / kDefaultLimit)},
        {"exactly 0.8 of the limit", 0.8 * kDefaultLimit, 0.0, kDefaultLimit,
         std::cos(0.8 * kDefaultLimit)},
        {"exactly the limit", kDefaultLimit, 0.0, kDefaultLimit, 0.0},
        {"beyond the limit", 0.0, 1.0, kDefaultLimit, 0.0},
        {"opposite phases", 3.141592653589793, 0.0, kDefaultLimit, 0.0},
        {"limit above pi/2, cos negative", 1.8, 0.0, 2.0, 0.0},
        {"limit above pi/2, cos positive", 1.0, 0.0, 2.0, std::cos(1.0)},
        {"limit above pi/2, in the taper", 1.55, 0.0, 1.9,
         std::cos(1.55) * (5.0 - 5.0 * 1.55 / 1.9)},
        {"limit zero", 0.0, 0.0, 0.0, 0.0},
        {"negative limit", 0.0, 0.0, -1.0, 0.0},
        {"NaN limit", 0.0, 0.0, kNan, 0.0},
        {"infinite limit", 1.0, 0.0, kInf, std::cos(1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WeightOf(c.phaseL, c.phaseR, c.limit), c.weight);
    }
    // The worked figure: a difference of about 0.28319 gives about 0.90608.
    EXPECT_NEAR(WeightOf(3.0, -3.0, kDefaultLimit), 0.90608, 5e-6);
}

TEST(MaskCentre, CancelScalesByOneMinusTheWeight) {
    std::vector<double> magL{2.0, 2.0, 2.0, 2.0, 2.0}, magR{4.0, 4.0, 4.0, 4.0, 4.0};
    const std::vector<double> phL{0.0, 0.1, 3.0, 1.0, 0.0}, phR{0.0, 0.0, -3.0, 0.0, 0.0};
    MaskCentre(magL.data(), magR.data(), phL.data(), phR.data(), 8, 1, 8.0, 0.0, 100.0,
               kDefaultLimit);
    const double taper = WeightOf(3.0, -3.0, kDefaultLimit);
    EXPECT_EQ(magL, (std::vector<double>{0.0, 2.0 * (1.0 - std::cos(0.1)), 2.0 * (1.0 - taper), 2.0,
                                         0.0}));
    EXPECT_EQ(magR, (std::vector<double>{0.0, 4.0 * (1.0 - std::cos(0.1)), 4.0 * (1.0 - taper), 4.0,
                                         0.0}));
}

// Which bins of a 4096-point block at 44.1 kHz are in the band, with the
// left and right phases equal everywhere (weight 1 inside, 0 outside).
std::vector<int32_t> BandOf(double lowHz, double highHz) {
    const int32_t n = 4096, bins = n / 2 + 1;
    std::vector<double> magL(bins, 1.0), magR(bins, 1.0), phases(bins, 0.25);
    MaskCentre(magL.data(), magR.data(), phases.data(), phases.data(), n, 2, 44100.0, lowHz, highHz,
               kDefaultLimit);
    std::vector<int32_t> inBand;
    for (int32_t k = 0; k < bins; ++k) {
        if (magL[k] != 0.0) inBand.push_back(k);
    }
    return inBand;
}

TEST(MaskCentre, BandEdgesAndTheirClamps) {
    struct Case {
        const char* name;
        double lowHz, highHz;
        int32_t first, last;  // first > last: the band is empty
    };
    const double rate = 44100.0;
    const Case cases[] = {
        {"defaults: bins 13 to 1299", 150.0, 14000.0, 13, 1299},
        {"high edge at half the rate leaves bin n/2 out", 150.0, rate / 2, 13, 2047},
        {"high edge reaching M takes bin n/2 in", 150.0, 2049.5 * rate / 4096, 13, 2048},
        {"high edge far above is clamped to M", 150.0, 1e300, 13, 2048},
        {"infinite high edge", 150.0, kInf, 13, 2048},
        {"low edge below one bin takes bin 0 in", 10.0, 14000.0, 0, 1299},
        {"negative low edge", -500.0, 14000.0, 0, 1299},
        {"low edge at or above the high edge", 5000.0, 5000.0, 1, 0},
        {"inverted band", 8000.0, 2000.0, 1, 0},
        {"NaN low edge", kNan, 14000.0, 1, 0},
        {"NaN high edge", 150.0, kNan, 1, 0},
        {"both edges beyond M", 1e9, 2e9, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto band = BandOf(c.lowHz, c.highHz);
        if (c.first > c.last) {
            EXPECT_TRUE(band.empty());
            continue;
        }
        ASSERT_FALSE(band.empty());
        EXPECT_EQ(band.front(), c.first);
        EXPECT_EQ(band.back(), c.last);
        EXPECT_EQ(band.size(), static_cast<size_t>(c.last - c.first + 1));
    }
}

struct Block {
    std::vector<double> left;
    std::vector<double> right;
};

// Music-like material: a centre part, a part in each side, a little noise.
Block MixBlock(int32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Block b{std::vector<double>(n), std::vector<double>(n)};
    for (int32_t i = 0; i < n; ++i) {
        const double centre = 0.4 * std::sin(0.031 * i) + 0.2 * std::sin(0.173 * i + 1.0);
        b.left[i] = centre + 0.3 * std::sin(0.047 * i) + 0.05 * uniform(random);
        b.right[i] = centre + 0.25 * std::sin(0.29 * i + 2.0) + 0.05 * uniform(random);
    }
    return b;
}

std::vector<double> HannSquared(const std::vector<double>& x) {
    const auto n = static_cast<double>(x.size());
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        y[i] = x[i] * (0.5 - 0.5 * std::cos(6.283185307179586 * static_cast<double>(i) / n));
    }
    return y;
}

TEST(CancelCentre, IdenticalChannelsKeepOnlyWhatLiesOutsideTheBand) {
    const int32_t n = 4096;
    const Block mix = MixBlock(n, 1);
    // The same block through the mask with an empty band is the windowed
    // input; splitting it into in-band and out-of-band parts gives the
    // expectations for cancel and extract.
    Block cancel{mix.left, mix.left};
    CancelCentreReference(cancel.left.data(), cancel.right.data(), 1, 44100.0, 150.0, 14000.0,
                          kDefaultLimit, n);
    EXPECT_EQ(cancel.left, cancel.right);
    Block extract{mix.left, mix.left};
    CancelCentreReference(extract.left.data(), extract.right.data(), 7, 44100.0, 150.0, 14000.0,
                          kDefaultLimit, n);
    // The two parts add up to the block with nothing masked.
    std::vector<double> sum(n);
    for (int32_t i = 0; i < n; ++i) sum[i] = cancel.left[i] + extract.left[i];
    EXPECT_TRUE(SamplesNear(HannSquared(mix.left), sum, 1e-12));
    // The material is mostly in the band, so cancelling leaves little.
    double kept = 0.0, total = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        kept += cancel.left[i] * cancel.left[i];
        total += sum[i] * sum[i];
    }
    EXPECT_LT(kept, 0.05 * total);
}

TEST(CancelCentre, AnEmptyBandLeavesTheWindowedBlockOrNothing) {
    const int32_t n = 2048;
    const Block mix = MixBlock(n, 2);
    struct Case {
        const char* name;
        int32_t mode;
        double lowHz, highHz, limit;
    };
    const Case cases[] = {
        {"cancel, low edge above high edge", 1, 9000.0, 100.0, kDefaultLimit},
        {"cancel, zero limit", 1, 150.0, 14000.0, 0.0},
        {"extract, low edge above high edge", 2, 9000.0, 100.0, kDefaultLimit},
        {"extract, negative limit", -3, 150.0, 14000.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b = mix;
        CancelCentreReference(b.left.data(), b.right.data(), c.mode, 22050.0, c.lowHz, c.highHz,
                              c.limit, n);
        if (c.mode == 1) {
            EXPECT_TRUE(SamplesNear(HannSquared(mix.left), b.left, 1e-13));
            EXPECT_TRUE(SamplesNear(HannSquared(mix.right), b.right, 1e-13));
        } else {
            // Zeros of either sign: silence, not a bit pattern, is the claim.
            EXPECT_EQ(std::vector<double>(n, 0.0), b.left);
            EXPECT_EQ(std::vector<double>(n, 0.0), b.right);
        }
    }
}

// The window, the twiddles and the scratch of the table-driven pipeline
// change no bit of any block, at every block size, in both modes, and with
// settings that put the band edges and the limit in odd places.
TEST(CancelCentre, TablesGiveTheReferencePipelinesBits) {
    struct Setting {
        int32_t mode;
        double lowHz, highHz, limit;
    };
    const Setting settings[] = {
        {1, 150.0, 14000.0, kDefaultLimit},
        {2, 150.0, 14000.0, kDefaultLimit},
        {1, -10.0, 1e9, 2.5},
        {5, 0.0, 22050.0, 0.05},
    };
    for (int32_t n = 1024; n <= 16384; n *= 2) {
        std::vector<double> tables(CentreTableSize(n));
        std::vector<int32_t> indices(CentreIndexSize(n));
        std::vector<double> scratch(CentreScratchSize(n), 123.0);  // stale scratch must not matter
        MakeCentreTables(n, tables.data(), indices.data());
        const CentreWork work = CentreWorkOver(n, tables.data(), indices.data(), scratch.data());
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message()
                         << "n " << n << " mode " << s.mode << " limit " << s.limit);
            const Block mix = MixBlock(n, static_cast<uint32_t>(n + s.mode));
            Block plain = mix, fast = mix;
            CancelCentreReference(plain.left.data(), plain.right.data(), s.mode, 44100.0, s.lowHz,
                                  s.highHz, s.limit, n);
            CancelCentre(fast.left.data(), fast.right.data(), s.mode, 44100.0, s.lowHz, s.highHz,
                         s.limit, n, work);
            EXPECT_TRUE(SameBits(plain.left, fast.left));
            EXPECT_TRUE(SameBits(plain.right, fast.right));
        }
    }
}

TEST(CentreWindow, IsTheSquareRootOfAPeriodicHann) {
    const int32_t n = 1024;
    std::vector<double> left(n, 1.0), right(n, -2.0);
    WindowBlocksReference(left.data(), right.data(), n);
    EXPECT_EQ(left[0], 0.0);
    EXPECT_EQ(left[n / 2], 1.0);
    EXPECT_EQ(right[n / 2], -2.0);
    for (int32_t i = 0; i < n / 2; ++i) {
        ASSERT_NEAR(left[i] * left[i] + left[i + n / 2] * left[i + n / 2], 1.0, 1e-15) << i;
    }
}

}  // namespace
}  // namespace aswf
