// The transform: worked examples, agreement with a direct DFT, round trips at
// every size, and the table-driven forms against the per-call reference form
// bit for bit.
#include "core/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "compare.h"
#include "core/fft_reference.h"

namespace aswf {
namespace {

using test::SameBits;
using test::SamplesNear;

struct Signal {
    std::vector<double> re;
    std::vector<double> im;
};

// Real and imaginary parts are drawn in turn from one generator, so the same n and seed give the
// same signal again, which keeps a failing case repeatable. Each part lies in [-1, 1).
Signal RandomSignal(int32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Signal s{std::vector<double>(n), std::vector<double>(n)};
    for (int32_t i = 0; i < n; ++i) {
        s.re[i] = uniform(random);
        s.im[i] = uniform(random);
    }
    return s;
}

// Owns the tables of one size and direction.
struct Plan {
    // Both twiddle tables hold n - 1 entries, which is 1 + 2 + 4 + ... + n/2 for a power of two: 7
    // for 8 points. With n = 0 the vector size would be negative before conversion, so n must be
    // at least 1.
    Plan(int32_t n, int32_t direction) : cosines(n - 1), sines(n - 1), reversal(n) {
        MakeFftTwiddles(n, direction, cosines.data(), sines.data());
        MakeFftReversal(n, reversal.data());
        // The plan only points into the three vectors above. They must not be resized while it is
        // in use, and a copied Plan would still point at the original's storage.
        plan = FftPlan{cosines.data(), sines.data(), reversal.data()};
    }
    std::vector<double> cosines, sines;
    std::vector<int32_t> reversal;
    FftPlan plan{};
};

// Direction 1 divides by n and direction -1 does not. For the ramp, bin 0 is (1 + 2 + 3 + 4) / 4 =
// 2.5, and bin 1 is (1 - 2i - 3 + 4i) / 4 = -0.5 + 0.5i.
TEST(Fft, WorkedExamples) {
    struct Case {
        const char* name;
        std::vector<double> re, im;
        int32_t direction;
        std::vector<double> wantRe, wantIm;
    };
    // An impulse at 0 gives the same flat spectrum for either sign of the exponent, so it cannot
    // tell the two apart. Moved to index 1 of 4, it gives -0.25i in bin 1 with the forward sign
    // and would give +0.25i with the other.
    const std::vector<Case> cases = {
        {"ramp forward", {1, 2, 3, 4}, {0, 0, 0, 0}, 1, {2.5, -0.5, -0.5, -0.5}, {0, 0.5, 0, -0.5}},
        {"ramp back", {2.5, -0.5, -0.5, -0.5}, {0, 0.5, 0, -0.5}, -1, {1, 2, 3, 4}, {0, 0, 0, 0}},
        {"impulse at 0",
         {1, 0, 0, 0, 0, 0, 0, 0},
         std::vector<double>(8),
         1,
         std::vector<double>(8, 0.125),
         std::vector<double>(8)},
        {"impulse at 1 fixes the sign",
         {0, 1, 0, 0},
         {0, 0, 0, 0},
         1,
         {0.25, 0, -0.25, 0},
         {0, -0.25, 0, 0.25}},
        {"two points", {3, 5}, {0, 0}, 1, {4, -1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transform works in place and the cases are const, so it runs on copies.
        std::vector<double> re = c.re, im = c.im;
        FftReference(re.data(), im.data(), static_cast<int32_t>(re.size()), c.direction);
        EXPECT_TRUE(SamplesNear(c.wantRe, re, 1e-15));
        EXPECT_TRUE(SamplesNear(c.wantIm, im, 1e-15));
    }
}

TEST(Fft, AgreesWithADirectTransform) {
    constexpr double kPi = 3.141592653589793;
    for (int32_t n : {2, 4, 8, 16, 32, 64}) {
        for (int32_t direction : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " direction " << direction);
            const Signal x = RandomSignal(n, 100 + n);
            std::vector<double> wantRe(n), wantIm(n);
            for (int32_t k = 0; k < n; ++k) {
                std::complex<double> sum = 0.0;
                for (int32_t m = 0; m < n; ++m) {
                    // The leading factors are double, so the whole product is evaluated in double
                    // from left to right: k * m is never formed as an integer, and the division by
                    // n keeps its fraction.
                    const double angle = -direction * 2.0 * kPi * k * m / n;
                    sum += std::complex<double>(x.re[m], x.im[m]) *
                           std::complex<double>(std::cos(angle), std::sin(angle));
                }
                // Only the forward sum is scaled, matching the convention that lets forward
                // followed by inverse return the input without a further factor.
                if (direction == 1) sum /= static_cast<double>(n);
                wantRe[k] = sum.real();
                wantIm[k] = sum.imag();
            }
            Signal y = x;
            FftReference(y.re.data(), y.im.data(), n, direction);
            // The carried angle drifts by a few ulps over a stage.
            EXPECT_TRUE(SamplesNear(wantRe, y.re, 1e-12));
            EXPECT_TRUE(SamplesNear(wantIm, y.im, 1e-12));
        }
    }
}

// Forward then inverse returns the input, in both forms and at every size.
TEST(Fft, RoundTripsAtEverySize) {
    for (int32_t n = 2; n <= 16384; n *= 2) {
        SCOPED_TRACE(n);
        const Signal x = RandomSignal(n, static_cast<uint32_t>(n));
        Signal plain = x;
        FftReference(plain.re.data(), plain.im.data(), n, 1);
        FftReference(plain.re.data(), plain.im.data(), n, -1);
        EXPECT_TRUE(SamplesNear(x.re, plain.re, 1e-12));
        EXPECT_TRUE(SamplesNear(x.im, plain.im, 1e-12));

        // Twiddles are made for one direction, so a round trip needs two plans. Each must be
        // passed with the direction it was built for.
        const Plan forward(n, 1), inverse(n, -1);
        Signal planned = x;
        FftWithPlan(planned.re.data(), planned.im.data(), n, 1, forward.plan);
        FftWithPlan(planned.re.data(), planned.im.data(), n, -1, inverse.plan);
        // Closeness to x was shown for the plain form just above, so equal bits here carry that
        // accuracy over to the table-driven form and also rule out any difference in rounding.
        EXPECT_TRUE(SameBits(plain.re, planned.re));
        EXPECT_TRUE(SameBits(plain.im, planned.im));
    }
}

// Every stage arrangement of the table-driven form (fused pairs, a single
// stage left over, chunked and whole-array stages) meets the plain form's
// bits, on ordinary data and on data full of zeros of both signs, subnormals,
// infinities and NaN, where any reassociation or skipped product would show.
TEST(Fft, TablesGiveThePlainFormsBits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double specials[] = {0.0, -0.0, tiny, -tiny * 3, 1e-310, -2.5e-308, 1e300, -1e300, 1.0};
    for (int32_t n = 2; n <= 16384; n *= 2) {
        for (int32_t direction : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " direction " << direction);
            const Plan plan(n, direction);
            for (int variant = 0; variant < 3; ++variant) {
                // Variant 0 keeps this random signal, variant 1 overwrites all of it, and variant
                // 2 replaces one real and one imaginary part.
                Signal x = RandomSignal(n, static_cast<uint32_t>(7 * n + variant));
                if (variant == 1) {
                    for (int32_t i = 0; i < n; ++i) {
                        x.re[i] = specials[i % 9];
                        // Because 5 and 9 share no factor, the imaginary parts run through all
                        // nine specials in another order than the real parts: i = 0 pairs 0.0 with
                        // tiny, and i = 1 pairs -0.0 with -1e300.
                        x.im[i] = specials[(i * 5 + 2) % 9];
                    }
                } else if (variant == 2 && n >= 8) {
                    // At n = 8 these are indices 2 and 1. Below 8 points variant 2 leaves the
                    // random signal as it is.
                    x.re[n / 3] = inf;
                    x.im[n / 5] = std::numeric_limits<double>::quiet_NaN();
                }
                Signal plain = x;
                FftReference(plain.re.data(), plain.im.data(), n, direction);
                Signal planned = x;
                FftWithPlan(planned.re.data(), planned.im.data(), n, direction, plan.plan);
                // Bits are compared because == would reject a matching NaN and accept 0.0 in place
                // of -0.0.
                EXPECT_TRUE(SameBits(plain.re, planned.re)) << "variant " << variant;
                EXPECT_TRUE(SameBits(plain.im, planned.im)) << "variant " << variant;

                Signal reordered{std::vector<double>(n), std::vector<double>(n)};
                for (int32_t i = 0; i < n; ++i) {
                    // This entry point takes data already in reversal order, so the test does the
                    // reordering itself: position i receives the sample at reversal[i]. The result
                    // must still match the plain form fed in natural order.
                    reordered.re[i] = x.re[plan.reversal[i]];
                    reordered.im[i] = x.im[plan.reversal[i]];
                }
                FftReorderedWithPlan(reordered.re.data(), reordered.im.data(), n, direction,
                                     plan.plan);
                EXPECT_TRUE(SameBits(plain.re, reordered.re)) << "variant " << variant;
                EXPECT_TRUE(SameBits(plain.im, reordered.im)) << "variant " << variant;
            }
        }
    }
}

TEST(Fft, LeavesUnusableLengthsUntouched) {
    for (int32_t n : {0, 1, 3, 6, -4}) {
        SCOPED_TRACE(n);
        // The buffers hold 8 values, more than any length tried, so a write within the first n
        // elements or a little past them shows up in the comparison.
        std::vector<double> re(8, 1.5), im(8, -2.0);
        FftReference(re.data(), im.data(), n, 1);
        EXPECT_EQ(re, std::vector<double>(8, 1.5));
        EXPECT_EQ(im, std::vector<double>(8, -2.0));
    }
}

}  // namespace
}  // namespace aswf
