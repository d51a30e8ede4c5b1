// What the code relies on from the platform's arithmetic and maths library,
// tested on its own: should one of these fail on a new platform, the fast
// paths there can no longer equal their reference forms bit for bit, and
// these name the cause before any stage's test shows the effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The planned FFT's forward scaling multiplies by 1/n where the reference
// form divides by n; for a power of two both round the same real number,
// subnormal results included.
TEST(PlatformArithmetic, ScalingByTheReciprocalOfAPowerOfTwoEqualsDivision) {
    std::mt19937_64 random(5);
    for (int32_t n = 2; n <= 16384; n *= 2) {
        const double reciprocal = 1.0 / n;
        for (int i = 0; i < 20000; ++i) {
            uint64_t bits = random();
            double x;
            std::memcpy(&x, &bits, sizeof x);
            if (std::isnan(x)) continue;
            ASSERT_EQ(x / n, x * reciprocal) << "n " << n << " x " << x;
        }
        for (double x :
             {0.0, -0.0, std::numeric_limits<double>::denorm_min(), 3e-308,
              std::numeric_limits<double>::max(), -std::numeric_limits<double>::infinity()}) {
            const double divided = x / n, multiplied = x * reciprocal;
            ASSERT_EQ(std::memcmp(&divided, &multiplied, sizeof x), 0) << "n " << n << " x " << x;
        }
    }
}

// Where the code takes cos and sin of the same angle (every twiddle, every
// bin of a resynthesis), GCC at -O2 makes one sincos call of the pair. That
// is only harmless if glibc's sincos gives exactly the bits of the separate
// calls, over every range its implementation treats differently: tiny
// arguments, the polynomial range, the range near pi/2 and the reduced one.
TEST(PlatformLibm, SincosGivesTheBitsOfSeparateSinAndCos) {
#if defined(__GLIBC__)
    // Called through volatile pointers, so that the compiler cannot merge them.
    double (*volatile sinOf)(double) = static_cast<double (*)(double)>(std::sin);
    double (*volatile cosOf)(double) = static_cast<double (*)(double)>(std::cos);
    std::vector<double> angles;
    constexpr double kPi = 3.141592653589793;
    const int32_t grid = 1 << 21;
    for (int32_t i = 0; i <= grid; ++i) angles.push_back(-kPi + 2.0 * kPi * i / grid);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> uniform(-kPi, kPi);
    for (int i = 0; i < (1 << 20); ++i) angles.push_back(uniform(random));
    for (double edge : {0.0, 7.450580596923828e-09, 0.855469, 1.5707963267948966, 2.426265, kPi,
                        1e-300, 4.9e-324, 100.0}) {
        double x = edge;
        for (int step = 0; step < 64; ++step) {
            angles.push_back(x);
            angles.push_back(-x);
            x = std::nextafter(x, 10.0);
        }
    }
    for (int32_t n = 2; n <= 16384; n *= 2) {
        for (int32_t half = 1; half < n; half *= 2) {
            for (double step : {-kPi / half, kPi / half}) {
                double theta = 0.0;
                for (int32_t k = 0; k < half; ++k, theta = theta + step) angles.push_back(theta);
            }
        }
    }
    size_t differing = 0;
    for (double x : angles) {
        double s = 0.0, c = 0.0;
        sincos(x, &s, &c);
        const double s1 = sinOf(x), c1 = cosOf(x);
        if (std::memcmp(&s, &s1, sizeof s) != 0 || std::memcmp(&c, &c1, sizeof c) != 0) {
            if (differing++ < 5) ADD_FAILURE() << "sincos differs at " << x;
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << angles.size() << " angles";
#else
    GTEST_SKIP() << "sincos is a glibc function; nothing is merged into it here";
#endif
}

}  // namespace
