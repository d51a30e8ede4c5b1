// The high-quality engine's kernels: the arithmetic sine behind its tables,
// how much of a bin counts as centre, the centre power of a neighbourhood,
// and the block pipeline, whose cancel and extract always add up to the
// windowed block and keep the level between the channels of what is not
// centre.
#include "vocal/centre_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "compare.h"
#include "core/fft_reference.h"
#include "core/maths.h"

namespace aswf {
namespace {

constexpr double kDegree = kPi / 180.0;
constexpr double kDefaultLimit = 0.3490658503988659;  // 20 degrees

TEST(EstimateTables, WindowsAndTwiddlesAreTheLibrarysWithinRounding) {
    const int32_t n = 1024;
    std::vector<double> tables(EstimateTableSize(n));
    MakeEstimateTables(n, tables.data());
    // sqrt(0.5 - 0.5 cos(2 pi i/n)) is sin(pi i/n), which does not lose
    // its digits near i = 0.
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_NEAR(tables[i], std::sin(kPi * i / n), 1e-15) << i;
        ASSERT_EQ(tables[n + i], 0.5 * tables[i]) << i;
    }
    // The twiddles serve the transform as the libm ones serve the reference.
    std::vector<double> scratch(EstimateScratchSize(n));
    const EstimateWork work = EstimateWorkOver(n, tables.data(), scratch.data());
    std::mt19937 random(8);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int32_t direction : {1, -1}) {
        SCOPED_TRACE(direction);
        std::vector<double> re(n), im(n);
        for (int32_t i = 0; i < n; ++i) {
            re[i] = uniform(random);
            im[i] = uniform(random);
        }
        std::vector<double> refRe = re, refIm = im;
        FftReference(refRe.data(), refIm.data(), n, direction);
        if (direction == 1) {
            FastFftForward(work.transform, re.data(), im.data());
        } else {
            FastFftInverse(work.transform, re.data(), im.data());
        }
        const double scale = direction == 1 ? 1.0 / n : 1.0;
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_NEAR(re[i], refRe[i], 1e-13 * scale * n) << i;
            ASSERT_NEAR(im[i], refIm[i], 1e-13 * scale * n) << i;
        }
    }
}

struct Bin {
    double leftRe, leftIm, rightRe, rightIm;
};

double WeightOf(const Bin& b, const CentreLimits& limits) {
    const double powerL = b.leftRe * b.leftRe + b.leftIm * b.leftIm;
    const double powerR = b.rightRe * b.rightRe + b.rightIm * b.rightIm;
    const double cross = b.leftRe * b.rightRe + b.leftIm * b.rightIm;
    return CentreWeight(powerL, powerR, cross, limits);
}

// A bin of unit power whose channels differ by a pan offset (degrees from
// the centre) and a phase difference (degrees).
Bin Placed(double panOffsetDegrees, double phaseDegrees) {
    const double pan = (45.0 + panOffsetDegrees) * kDegree;
    const double phase = phaseDegrees * kDegree;
    return Bin{std::cos(pan), 0.0, std::sin(pan) * std::cos(phase),
               -std::sin(pan) * std::sin(phase)};
}

TEST(CentreWeight, TellsTheCentreByLevelAndPhase) {
    const CentreLimits limits = MakeCentreLimits(4096, 44100.0, 150.0, 14000.0, kDefaultLimit);
    // The bounds at 20 degrees: half of it as a phase, 40 % of it (8
    // degrees) as a pan offset; tapers start at 80 % of each bound's sine.
    const double phaseSine = std::sin(10.0 * kDegree);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Bin bin;
        double weight;
    } cases[] = {
        {"the same in both", {0.5, 0.2, 0.5, 0.2}, 1.0},
        {"panned 30 % by level (L 0.9, R 0.4)", {0.9, 0.0, 0.4, 0.0}, 0.0},
        {"panned 15 % by level (L 0.8, R 0.6)", {0.8, 0.0, 0.6, 0.0}, 0.0},
        {"5 degrees of pan", Placed(5.0, 0.0), 1.0},
        {"10 degrees of phase", Placed(0.0, 10.0), 1.0},
        {"19 degrees of phase, in the taper", Placed(0.0, 19.0),
         5.0 - 5.0 * std::sin(9.5 * kDegree) / phaseSine},
        {"20 degrees of phase", Placed(0.0, 20.0), 0.0},
        {"opposite phases", {0.5, 0.0, -0.5, 0.0}, 0.0},
        // 10 degrees of pan alone is not centre, but with 16 degrees of
        // phase it is what a weaker part beside the voice makes.
        {"10 degrees of pan alone", Placed(10.0, 0.0), 0.0},
        {"10 degrees of pan with 16 of phase", Placed(10.0, 16.0),
         5.0 - 5.0 * std::sin(8.0 * kDegree) / phaseSine},
        {"a silent right channel", {0.5, 0.1, 0.0, 0.0}, 0.0},
        {"silence", {0.0, 0.0, 0.0, 0.0}, 0.0},
        {"NaN", {nan, 0.0, 0.5, 0.0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(WeightOf(c.bin, limits), c.weight, 1e-12);
    }
}

TEST(CentreWeight, AWiderLimitNeverTakesLess) {
    std::mt19937 random(41);
    std::uniform_real_distribution<double> pan(-20.0, 20.0);
    std::uniform_real_distribution<double> phase(-60.0, 60.0);
    const double limitsDegrees[] = {0.0, 5.0, 10.0, 20.0, 30.0, 45.0, 90.0, 150.0, 180.0, 400.0};
    for (int32_t trial = 0; trial < 2000; ++trial) {
        const Bin bin = Placed(pan(random), phase(random));
        double previous = 0.0;
        for (double degrees : limitsDegrees) {
            const double w =
                WeightOf(bin, MakeCentreLimits(4096, 44100.0, 150.0, 14000.0, degrees * kDegree));
            ASSERT_GE(w, previous) << "trial " << trial << " (seed 41), limit " << degrees;
            ASSERT_LE(w, 1.0);
            previous = w;
        }
    }
}

TEST(NeighbourhoodCentre, IsTheCentresPowerBesideOnePannedPartOrSidesApart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Powers and cross-spectra built from parts: a centre of power c is
    // c in every entry; a part of power g panned by level (a, b) adds
    // g a^2, g b^2 and g a b; a part in one channel alone adds to its power.
    struct Case {
        const char* name;
        double powerL, powerR, crossRe, crossIm;
        double centre;
    } cases[] = {
        {"a centre alone", 1.0, 1.0, 1.0, 0.0, 1.0},
        // 0.25 + (0.81, 0.16, 0.36): crossRe would say 0.61.
        {"beside a part panned by 30 %", 1.06, 0.41, 0.61, 0.0, 0.25},
        // 0.5 + (0.2025, 0.81, 0.405).
        {"beside a part panned by 50 % to the right", 0.7025, 1.31, 0.905, 0.0, 0.5},
        // 1 + (1, 0) + (0, 0.5): the bound is 1 + 0.5/1.5, crossRe the less.
        {"between parts each in one channel", 2.0, 1.5, 1.0, 0.0, 1.0},
        {"a part panned by level alone", 0.81, 0.16, 0.36, 0.0, 0.0},
        {"a part on the left alone", 1.0, 0.0, 0.0, 0.0, 0.0},
        {"nothing shared in phase", 1.0, 1.0, 0.0, 1.0, 0.0},
        {"opposite phases", 1.0, 1.0, -1.0, 0.0, 0.0},
        {"silence", 0.0, 0.0, 0.0, 0.0, 0.0},
        {"NaN", nan, 1.0, nan, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(NeighbourhoodCentre(c.powerL, c.powerR, c.crossRe, c.crossIm), c.centre, 1e-12);
    }
}

TEST(CentreLimits, BandEdgesFollowTheExactEnginesRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bins of 44100 / 16384 Hz, 8193 of them.
    struct Case {
        const char* name;
        double lowHz, highHz;
        int32_t lo, hi;
    } cases[] = {
        {"the default band", 150.0, 14000.0, 55, 5201},
        {"edges below 0 and above the last bin", -10.0, 30000.0, 0, 8193},
        {"half the sample rate leaves the last bin out", 0.0, 22050.0, 0, 8192},
        {"a NaN low edge empties the band", nan, 14000.0, 8193, 5201},
        {"a NaN high edge empties the band", 150.0, nan, 55, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CentreLimits limits =
            MakeCentreLimits(16384, 44100.0, c.lowHz, c.highHz, kDefaultLimit);
        EXPECT_EQ(limits.lo, c.lo);
        EXPECT_EQ(limits.hi, c.hi);
    }
    // A limit of 0 or less, or NaN, lets nothing count; from pi on, every
    // phase up to a right angle counts.
    const Bin same{0.5, 0.0, 0.5, 0.0};
    for (double limit : {0.0, -1.0, nan}) {
        EXPECT_EQ(WeightOf(same, MakeCentreLimits(4096, 44100.0, 150.0, 14000.0, limit)), 0.0);
    }
    const CentreLimits wide = MakeCentreLimits(4096, 44100.0, 150.0, 14000.0, 4.0);
    EXPECT_EQ(wide.phaseLimit2, 1.0);
    EXPECT_EQ(WeightOf(Placed(0.0, 60.0), wide), 1.0);
    EXPECT_EQ(WeightOf(Placed(0.0, 95.0), wide), 0.0);
}

class EstimateBlockTest : public testing::Test {
protected:
    static constexpr int32_t kN = 1024;

    void SetUp() override {
        tables_.resize(EstimateTableSize(kN));
        scratch_.resize(EstimateScratchSize(kN));
        MakeEstimateTables(kN, tables_.data());
        work_ = EstimateWorkOver(kN, tables_.data(), scratch_.data());
        // A centre tone, a part panned by level, one on the left alone and
        // noise that differs between the channels.
        std::mt19937 random(12);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        left_.resize(kN);
        right_.resize(kN);
        for (int32_t i = 0; i < kN; ++i) {
            const double centre = 0.4 * std::sin(2.0 * kPi * 37.0 * i / kN);
            const double panned = 0.3 * std::sin(2.0 * kPi * 91.0 * i / kN + 1.0);
            const double side = 0.2 * std::sin(2.0 * kPi * 150.0 * i / kN);
            left_[i] = centre + 0.9 * panned + side + noise(random);
            right_[i] = centre + 0.4 * panned + noise(random);
        }
    }

    std::vector<double> tables_;
    std::vector<double> scratch_;
    EstimateWork work_{};
    std::vector<double> left_, right_;
};

TEST_F(EstimateBlockTest, CancelAndExtractAddUpToTheWindowedBlock) {
    const CentreLimits limits = MakeCentreLimits(kN, 8000.0, 150.0, 3500.0, kDefaultLimit);
    std::vector<double> cancelL = left_, cancelR = right_, extractL = left_, extractR = right_;
    EstimateCentreBlock(cancelL.data(), cancelR.data(), kN, 1, limits, work_);
    EstimateCentreBlock(extractL.data(), extractR.data(), kN, 2, limits, work_);
    double extracted = 0.0;
    for (int32_t i = 0; i < kN; ++i) {
        // Analysis times synthesis window: half the periodic Hann window.
        const double w2 = 0.5 * tables_[i] * tables_[i];
        ASSERT_NEAR(cancelL[i] + extractL[i], left_[i] * w2, 1e-14) << i;
        ASSERT_NEAR(cancelR[i] + extractR[i], right_[i] * w2, 1e-14) << i;
        extracted += extractL[i] * extractL[i];
    }
    EXPECT_GT(extracted, 0.0);
}

// Cancel scales each channel by its own gain: a part panned by level beside
// the centre keeps its level difference, where a centre subtracted from both
// channels alike would leave it (L - R)/2 and its opposite, 0 dB apart.
TEST_F(EstimateBlockTest, CancelTakesTheCentreAndKeepsTheImageOfAPannedPart) {
    const CentreLimits limits = MakeCentreLimits(kN, 8000.0, 150.0, 3500.0, kDefaultLimit);
    std::vector<double> left(kN), right(kN);
    for (int32_t i = 0; i < kN; ++i) {
        const double centre = 0.4 * std::sin(2.0 * kPi * 37.0 * i / kN);
        const double panned = 0.3 * std::sin(2.0 * kPi * 91.0 * i / kN + 1.0);
        left[i] = centre + 0.9 * panned;
        right[i] = centre + 0.4 * panned;
    }
    EstimateCentreBlock(left.data(), right.data(), kN, 1, limits, work_);
    // The power of each tone in each channel, from the output's spectrum.
    const auto tone = [&](const std::vector<double>& x, int32_t bin) {
        std::vector<double> re(x), im(kN, 0.0);
        FftReference(re.data(), im.data(), kN, 1);
        double p = 0.0;
        for (int32_t k = bin - 2; k <= bin + 2; ++k) p += re[k] * re[k] + im[k] * im[k];
        return p;
    };
    const double pannedL = tone(left, 91), pannedR = tone(right, 91);
    EXPECT_NEAR(10.0 * std::log10(pannedL / pannedR), 20.0 * std::log10(0.9 / 0.4), 0.1);
    EXPECT_LT(tone(left, 37), 1e-6 * pannedL) << "the centre tone is gone";
}

TEST_F(EstimateBlockTest, AnEmptyBandOrNoLimitPassesCancelAndSilencesExtract) {
    for (const CentreLimits& limits : {MakeCentreLimits(kN, 8000.0, 3000.0, 200.0, kDefaultLimit),
                                       MakeCentreLimits(kN, 8000.0, 150.0, 3500.0, 0.0)}) {
        std::vector<double> cancelL = left_, cancelR = right_, extractL = left_, extractR = right_;
        EstimateCentreBlock(cancelL.data(), cancelR.data(), kN, 1, limits, work_);
        EstimateCentreBlock(extractL.data(), extractR.data(), kN, 7, limits, work_);
        for (int32_t i = 0; i < kN; ++i) {
            const double w2 = 0.5 * tables_[i] * tables_[i];
            ASSERT_NEAR(cancelL[i], left_[i] * w2, 1e-14) << i;
            ASSERT_NEAR(cancelR[i], right_[i] * w2, 1e-14) << i;
            ASSERT_EQ(extractL[i], 0.0) << i;
            ASSERT_EQ(extractR[i], 0.0) << i;
        }
    }
}

}  // namespace
}  // namespace aswf
