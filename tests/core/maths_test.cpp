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
