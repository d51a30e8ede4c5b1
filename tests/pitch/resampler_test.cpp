// The band-limited resampler's kernel alone: its own sine and Bessel series
// against the C library's, the table against a direct evaluation of the same
// sum, the filter's response, and the vector kernel against the plain one.
#include "pitch/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using aswf::kResamplerPhases;
using aswf::StereoFrame;

constexpr double kPi = 3.141592653589793;

// Random samples in [-1, 1), one array per channel.
struct Channels {
    std::vector<double> left, right;
};

Channels RandomChannels(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Channels c{std::vector<double>(count), std::vector<double>(count)};
    for (size_t i = 0; i < count; ++i) {
        c.left[i] = value(rng);
        c.right[i] = value(rng);
    }
    return c;
}

// The ratios of the benchmark's key changes and the ends of the range.
const double kRatios[] = {
    0.25, 0.5, 0.7937005259840998, 0.9438743126816935, 1.0, 1.122462048309373, 1.3348398541700344,
    2.0,  4.0};

TEST(Resampler, TapsFollowTheRatioAboveOneAndStayMultiplesOfEight) {
    EXPECT_EQ(aswf::ResamplerTaps(0.25), 136);
    EXPECT_EQ(aswf::ResamplerTaps(1.0), 136);
    EXPECT_EQ(aswf::ResamplerTaps(2.0), 272);
    EXPECT_EQ(aswf::ResamplerTaps(4.0), 544);
    for (double ratio : {0.0, -1.0, 4.5, std::nan(""), double{INFINITY}}) {
        SCOPED_TRACE(ratio);
        EXPECT_EQ(aswf::ResamplerTaps(ratio), 0);
        EXPECT_TRUE(aswf::MakeResamplerTable(ratio, aswf::ResamplerTaps(ratio)).empty());
    }
}

// The library's series for sin(pi u) and I0 stand in for the C runtime's,
// whose last bits differ between systems; they must be as good as those.
TEST(Resampler, ImpulseAgreesWithTheCLibraryForm) {
    constexpr double kBeta = 0.1102 * (aswf::kResamplerStopbandDb - 8.7);
    for (double ratio : kRatios) {
        SCOPED_TRACE(ratio);
        const int32_t taps = aswf::ResamplerTaps(ratio);
        const double half = taps / 2.0;
        const double fh =
            (ratio > 1.0 ? 1.0 / ratio : 1.0) * (1.0 - 0.5 * aswf::kResamplerTransition);
        double worst = 0.0;
        for (int32_t m = -taps * 8; m <= taps * 8; ++m) {
            const double t = m / 16.0 + 0.0123;
            const double edge = t / half;
            const double window =
                std::abs(edge) > 1.0
                    ? 0.0
                    : std::cyl_bessel_i(0.0, kBeta * std::sqrt(1.0 - edge * edge)) /
                          std::cyl_bessel_i(0.0, kBeta);
            const double expected = fh * std::sin(kPi * fh * t) / (kPi * fh * t) * window;
            worst = std::max(worst, std::abs(aswf::ResamplerImpulse(ratio, taps, t) - expected));
        }
        // A few units in the last place of the peak, fh.
        EXPECT_LT(worst, 4e-15);
    }
}

// The same sum with every coefficient taken from the impulse at the exact
// instant, in the kernel's order of partial sums.
StereoFrame DirectSum(double ratio, int32_t taps, double fraction, const double* l,
                      const double* r) {
    double left[8] = {}, right[8] = {};
    for (int32_t k = 0; k < taps; ++k) {
        const double c = aswf::ResamplerImpulse(ratio, taps, fraction + (taps / 2 - 1 - k));
        left[k % 8] += c * l[k];
        right[k % 8] += c * r[k];
    }
    return {
        ((left[0] + left[4]) + (left[2] + left[6])) + ((left[1] + left[5]) + (left[3] + left[7])),
        ((right[0] + right[4]) + (right[2] + right[6])) +
            ((right[1] + right[5]) + (right[3] + right[7]))};
}

TEST(Resampler, TableRowsAreTheImpulseAtTheirFractionBitForBit) {
    for (double ratio : kRatios) {
        SCOPED_TRACE(ratio);
        const int32_t taps = aswf::ResamplerTaps(ratio);
        const auto table = aswf::MakeResamplerTable(ratio, taps);
        ASSERT_EQ(table.size(), static_cast<size_t>(2 * taps * kResamplerPhases));
        const auto x = RandomChannels(static_cast<size_t>(taps), 7);
        for (int32_t r : {0, 1, 77, 128, kResamplerPhases - 1}) {
            SCOPED_TRACE(r);
            const StereoFrame got = aswf::InterpolateFramePlain(table.data() + 2 * taps * r, taps,
                                                                0.0, x.left.data(), x.right.data());
            const StereoFrame want =
                DirectSum(ratio, taps, static_cast<double>(r) / kResamplerPhases, x.left.data(),
                          x.right.data());
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.right, want.right);
        }
    }
}

// Between rows the coefficients are interpolated linearly. Each is then off
// by at most (1 / phases)^2 / 8 times the largest second derivative of the
// impulse, about (pi fh)^2 fh / 3 for the sinc's main lobe: under 6e-6 at
// cutoff 1. The test holds the output to that per coefficient times the sum
// of |input|.
TEST(Resampler, BetweenRowsTheSumStaysWithinTheInterpolationBound) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (double ratio : kRatios) {
        SCOPED_TRACE(ratio);
        const int32_t taps = aswf::ResamplerTaps(ratio);
        const auto table = aswf::MakeResamplerTable(ratio, taps);
        const auto x = RandomChannels(static_cast<size_t>(taps), 8);
        const double fh = (ratio > 1.0 ? 1.0 / ratio : 1.0) * 0.95;
        const double perCoefficient = (kPi * fh) * (kPi * fh) * fh / 3.0 / 8.0 /
                                      (double{kResamplerPhases} * kResamplerPhases);
        double magnitude = 0.0;
        for (int32_t k = 0; k < taps; ++k) {
            magnitude += std::max(std::abs(x.left[k]), std::abs(x.right[k]));
        }
        for (int trial = 0; trial < 200; ++trial) {
            const double fraction = unit(rng);
            const double phase = fraction * kResamplerPhases;
            const auto r = static_cast<int32_t>(phase);
            const double g = phase - r;
            const StereoFrame got = aswf::InterpolateFramePlain(table.data() + 2 * taps * r, taps,
                                                                g, x.left.data(), x.right.data());
            const StereoFrame want =
                DirectSum(ratio, taps, fraction, x.left.data(), x.right.data());
            ASSERT_LE(std::abs(got.left - want.left), perCoefficient * magnitude) << fraction;
            ASSERT_LE(std::abs(got.right - want.right), perCoefficient * magnitude) << fraction;
        }
    }
}

// The response of each row as a filter: flat to 0.9 of the cutoff, and at
// least the stopband attenuation from the cutoff up to half the sample rate
// (less a margin for the rows' own rounding), so that nothing folds back.
TEST(Resampler, RowsPassTheBandAndStopEverythingAboveTheCutoff) {
    for (double ratio : {0.5, 1.0, 1.3348398541700344, 2.0, 4.0}) {
        SCOPED_TRACE(ratio);
        const int32_t taps = aswf::ResamplerTaps(ratio);
        const auto table = aswf::MakeResamplerTable(ratio, taps);
        const double cutoff = 0.5 * (ratio > 1.0 ? 1.0 / ratio : 1.0);  // cycles per frame
        for (int32_t r : {0, 100, 255}) {
            SCOPED_TRACE(r);
            const double* row = table.data() + 2 * taps * r;
            auto gain = [&](double f) {
                std::complex<double> sum = 0.0;
                for (int32_t k = 0; k < taps; ++k) {
                    sum += row[8 * (k / 4) + k % 4] * std::polar(1.0, -2.0 * kPi * f * k);
                }
                return std::abs(sum);
            };
            double worstPass = 0.0;
            for (double f = 0.0; f <= 0.9 * cutoff; f += cutoff / 200.0) {
                worstPass = std::max(worstPass, std::abs(20.0 * std::log10(gain(f))));
            }
            EXPECT_LT(worstPass, 0.001);
            double worstStop = 0.0;
            for (double f = cutoff; f <= 0.5; f += cutoff / 400.0)
                worstStop = std::max(worstStop, gain(f));
            EXPECT_LT(20.0 * std::log10(worstStop), -aswf::kResamplerStopbandDb + 1.0);
        }
    }
}

TEST(Resampler, VectorKernelsGiveThePlainKernelsBits) {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (auto kind : {aswf::ResamplerKernel::kSse2, aswf::ResamplerKernel::kAvx2}) {
        SCOPED_TRACE(kind == aswf::ResamplerKernel::kSse2 ? "SSE2" : "AVX2");
        if (!aswf::ResamplerKernelAvailable(kind)) {
            // Said aloud: a pass here proves nothing of that kernel.
            std::printf("this processor cannot run the kernel: left out\n");
            continue;
        }
        const auto kernel = aswf::ResamplerKernelFor(kind);
        ASSERT_NE(kernel, &aswf::InterpolateFramePlain);
        for (double ratio : kRatios) {
            SCOPED_TRACE(ratio);
            const int32_t taps = aswf::ResamplerTaps(ratio);
            const auto table = aswf::MakeResamplerTable(ratio, taps);
            auto x = RandomChannels(static_cast<size_t>(taps) + 64, 3);
            // Magnitudes far apart, so that any other order of the sums
            // rounds differently; and a stretch of subnormal samples.
            for (size_t i = 0; i < x.left.size(); i += 5) x.left[i] *= 1e12;
            for (size_t i = 3; i < x.right.size(); i += 7) x.right[i] *= 1e-310;
            for (int trial = 0; trial < 300; ++trial) {
                const auto r = static_cast<int32_t>(unit(rng) * kResamplerPhases);
                const double g = trial == 0 ? 0.0 : unit(rng);
                const double* left = x.left.data() + trial % 64;
                const double* right = x.right.data() + trial % 64;
                const double* row = table.data() + 2 * taps * r;
                const StereoFrame plain = aswf::InterpolateFramePlain(row, taps, g, left, right);
                const StereoFrame vector = kernel(row, taps, g, left, right);
                ASSERT_EQ(plain.left, vector.left) << "trial " << trial;
                ASSERT_EQ(plain.right, vector.right) << "trial " << trial;
            }
        }
    }
}

TEST(Resampler, NonFiniteInputReachesTheOutputAlikeOnEveryKernel) {
    const int32_t taps = aswf::ResamplerTaps(1.5);
    const auto table = aswf::MakeResamplerTable(1.5, taps);
    auto x = RandomChannels(static_cast<size_t>(taps), 5);
    x.left[10] = std::nan("");
    x.right[20] = INFINITY;
    const auto fast = aswf::FastestResamplerKernel();
    const StereoFrame plain =
        aswf::InterpolateFramePlain(table.data(), taps, 0.5, x.left.data(), x.right.data());
    const StereoFrame vector = fast(table.data(), taps, 0.5, x.left.data(), x.right.data());
    EXPECT_TRUE(std::isnan(plain.left) && std::isnan(vector.left));
    EXPECT_EQ(plain.right, vector.right);
}

}  // namespace
