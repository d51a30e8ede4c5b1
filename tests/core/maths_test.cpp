// The maths the stages' tables are built from: close to the library's own
// functions, exact where the value is known, and with no libm call whose
// last bits differ between platforms.
#include "core/maths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using aswf::kPi;

TEST(Maths, BothSinesAgreeWithTheLibrarySineAndHitItsExactPoints) {
    for (int i = 0; i <= 4096; ++i) {
        const double x = i / 2048.0 - 1.0;
        // Near x = 1 the reference is the less accurate one: pi * x is
        // rounded before its sine is taken.
        ASSERT_NEAR(aswf::SinPiFolded(x), std::sin(kPi * x), 1e-15) << "x = " << x;
        ASSERT_NEAR(aswf::SinPi(x), std::sin(kPi * x), 1e-15) << "x = " << x;
    }
    struct Case {
        double x, sine;
    };
    for (const Case c : {Case{0.0, 0.0}, Case{0.5, 1.0}, Case{1.0, 0.0}, Case{-0.5, -1.0}}) {
        EXPECT_EQ(aswf::SinPiFolded(c.x), c.sine) << c.x;
    }
    // The resampler's reduction makes every whole number exact; its series
    // need not give the peak exactly.
    for (double x : {0.0, 1.0, -3.0, 271.0}) EXPECT_EQ(std::fabs(aswf::SinPi(x)), 0.0) << x;
}

// The resampler's sine takes any argument: whole numbers split off exactly.
TEST(Maths, SinPiKeepsItsAccuracyFarFromZero) {
    for (double x : {100.25, -271.5, 543.75, 1e6 + 0.125}) {
        EXPECT_NEAR(aswf::SinPi(x),
                    std::sin(kPi * (x - std::floor(x))) *
                        (static_cast<int64_t>(std::floor(x)) % 2 == 0 ? 1 : -1),
                    1e-12)
            << x;
    }
}

TEST(Maths, BesselI0MatchesItsSeriesValues) {
    EXPECT_EQ(aswf::BesselI0(0.0), 1.0);
    // I0(1) and I0(10) to 16 digits.
    EXPECT_NEAR(aswf::BesselI0(1.0), 1.2660658777520084, 1e-15);
    EXPECT_NEAR(aswf::BesselI0(10.0), 2815.716628466254, 1e-11);
}

}  // namespace

// The phase vocoder's own forms against the library's, over their ranges
// and at the points where a fold or a reduction changes branch.
TEST(Maths, AnglesLogarithmsAndExponentialsAgreeWithTheLibrary) {
    for (int i = -2000; i <= 2000; ++i) {
        const double a = i * 0.00314159 * 3.3;
        const aswf::SinCos sc = aswf::SinCosOf(a);
        ASSERT_NEAR(sc.sin, std::sin(a), 2e-15) << a;
        ASSERT_NEAR(sc.cos, std::cos(a), 2e-15) << a;
        ASSERT_NEAR(aswf::Atan2(std::sin(a), std::cos(a)), std::atan2(std::sin(a), std::cos(a)),
                    4e-15)
            << a;
        const double w = aswf::WrapPhase(a);
        ASSERT_TRUE(w >= -kPi && w < kPi) << a;
        ASSERT_NEAR(std::remainder(w - a, 2.0 * kPi), 0.0, 1e-12) << a;
    }
    EXPECT_EQ(aswf::Atan2(0.0, 0.0), 0.0);
    EXPECT_EQ(aswf::Atan2(0.0, 1.0), 0.0);
    EXPECT_NEAR(aswf::Atan2(1.0, 0.0), kPi / 2.0, 1e-16);
    EXPECT_NEAR(aswf::Atan2(0.0, -1.0), kPi, 1e-15);
    EXPECT_NEAR(aswf::Atan2(-1e-300, -1.0), -kPi, 1e-15);
    for (double x : {1e-300, 1e-20, 0.5, 0.70710678, 0.70710679, 1.0, 1.4142, 2.0, 3e7, 1e300}) {
        EXPECT_NEAR(aswf::LogPositive(x), std::log(x),
                    1e-15 * std::max(1.0, std::fabs(std::log(x))))
            << x;
    }
    EXPECT_EQ(aswf::LogPositive(1.0), 0.0);
    for (double x : {-700.0, -30.0, -1.0, -0.3466, 0.0, 0.3466, 1.0, 10.0, 88.0, 700.0}) {
        EXPECT_NEAR(aswf::ExpOf(x) / std::exp(x), 1.0, 4e-15) << x;
    }
    EXPECT_EQ(aswf::ExpOf(0.0), 1.0);
}
