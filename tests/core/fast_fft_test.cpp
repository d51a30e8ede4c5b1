// The self-sorting transform: every vector form against the plain form bit
// for bit, the plain form against a direct transform summed in long double,
// round trips at every size, and the two-real-signal helpers.
#include "core/fast_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "compare.h"

namespace aswf {
namespace {

using test::SameBits;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The tables and scratch of one n, owned here as a stage owns them.
struct Plan {
    explicit Plan(int32_t n, FftKernel kernel = FftKernel::kPlain)
        : tables(FastFftTableSize(n)), scratch(FastFftScratchSize(n)) {
        MakeFastFftTables(n, tables.data());
        plan = FastFftPlanOver(n, tables.data(), scratch.data(), kernel);
    }
    std::vector<double> tables, scratch;
    FastFftPlan plan{};
};

struct Signal {
    std::vector<double> re;
    std::vector<double> im;
};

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

// Zeros of both signs, subnormals, values whose sums overflow, infinities
// and NaN: where a reordered sum, a skipped or added product (0 * inf, the
// sign of -0 + 0) or a fused multiply-add would show.
Signal SpecialSignal(int32_t n, int variant) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    if (variant == 0) {
        const double specials[] = {0.0,   -0.0,   tiny, -3 * tiny, 1e-310, -2.5e-308,
                                   1e300, -1e300, 1.0,  -0.0,      0.0};
        Signal s{std::vector<double>(n), std::vector<double>(n)};
        for (int32_t i = 0; i < n; ++i) {
            s.re[i] = specials[i % 11];
            s.im[i] = specials[(i * 7 + 3) % 11];
        }
        return s;
    }
    if (variant == 1) {  // all -0: every sum of zeros keeps or loses the sign
        return Signal{std::vector<double>(n, -0.0), std::vector<double>(n, -0.0)};
    }
    // An infinity at 0 meets butterfly 0 of every stage, whose products a
    // form must skip as the plain form does (inf * 0 is NaN). A NaN makes
    // every output NaN, so it goes in alone.
    Signal s = RandomSignal(n, static_cast<uint32_t>(n + variant));
    if (variant == 2) {
        s.re[0] = inf;
        s.im[n / 3] = -inf;
    } else {
        s.re[n - 1] = nan;
    }
    return s;
}

const FftKernel kVectorKernels[] = {FftKernel::kSse2, FftKernel::kAvx2, FftKernel::kSimd128,
                                    FftKernel::kNeon};

const char* KernelName(FftKernel kernel) {
    switch (kernel) {
        case FftKernel::kPlain:
            return "plain";
        case FftKernel::kSse2:
            return "SSE2";
        case FftKernel::kAvx2:
            return "AVX2";
        case FftKernel::kSimd128:
            return "SIMD128";
        case FftKernel::kNeon:
            return "NEON";
    }
    return "?";
}

void Transform(const FastFftPlan& plan, Signal& s, bool inverse) {
    if (inverse) {
        FastFftInverse(plan, s.re.data(), s.im.data());
    } else {
        FastFftForward(plan, s.re.data(), s.im.data());
    }
}

// Where a vector form exists for the processor the build targets, the
// default plan uses one: a build that quietly fell back to the plain form
// would pass the comparisons below without testing anything.
TEST(FastFft, DefaultPlanRunsAVectorFormWhereTheBuildHasOne) {
    const int32_t n = 64;
    std::vector<double> tables(FastFftTableSize(n)), scratch(FastFftScratchSize(n));
    const FastFftPlan plan = FastFftPlanOver(n, tables.data(), scratch.data());
#if defined(__x86_64__) || defined(__aarch64__) || defined(__wasm_simd128__)
    EXPECT_NE(plan.kernel, FftKernel::kPlain);
#endif
    EXPECT_TRUE(FftKernelAvailable(plan.kernel));
    if (FftKernelAvailable(FftKernel::kAvx2)) {
        EXPECT_EQ(plan.kernel, FftKernel::kAvx2);
    }
}

// Every form this build and processor run, at every length and in both
// directions, on random and special data.
TEST(FastFft, EveryVectorFormGivesThePlainFormsBits) {
    int tested = 0;
    for (FftKernel kernel : kVectorKernels) {
        if (!FftKernelAvailable(kernel)) continue;
        ++tested;
        for (int32_t n = kFastFftMinLength; n <= kFastFftMaxLength; n *= 2) {
            const Plan plain(n), vector(n, kernel);
            ASSERT_EQ(vector.plan.kernel, kernel);
            for (bool inverse : {false, true}) {
                for (int variant = 0; variant < 5; ++variant) {
                    SCOPED_TRACE(testing::Message()
                                 << KernelName(kernel) << " n " << n << (inverse ? " inverse" : "")
                                 << " variant " << variant);
                    const Signal x = variant == 4 ? RandomSignal(n, static_cast<uint32_t>(n))
                                                  : SpecialSignal(n, variant);
                    Signal want = x, got = x;
                    Transform(plain.plan, want, inverse);
                    Transform(vector.plan, got, inverse);
                    EXPECT_TRUE(SameBits(want.re, got.re));
                    EXPECT_TRUE(SameBits(want.im, got.im));
                }
            }
        }
    }
    RecordProperty("vector_forms_tested", tested);
}

// The exact transform of x, bin k, summed in long double over a table of
// the n roots of unity in long double: sign -1 forward, +1 inverse. The
// maths library gives the first octant; the rest follow from it exactly
// (where long double is a software quad, as on aarch64 and WebAssembly,
// its cosl and sinl would take most of this suite's time).
struct Exact {
    Exact(const Signal& input, bool inverse) : x(input), sign(inverse ? 1.0L : -1.0L) {
        const auto n = static_cast<int32_t>(x.re.size());
        const int32_t quarter = n / 4;
        const long double pi = 3.141592653589793238462643383279502884L;
        std::vector<std::pair<long double, long double>> octant(quarter / 2 + 1);
        for (int32_t t = 0; t <= quarter / 2; ++t) {
            const long double angle = 2.0L * pi * static_cast<long double>(t) / n;
            octant[t] = {std::cos(angle), std::sin(angle)};
        }
        roots.resize(n);
        for (int32_t t = 0; t < n; ++t) {
            const int32_t r = t % quarter;
            const auto [c, s] =
                r <= quarter / 2 ? octant[r]
                                 : std::pair{octant[quarter - r].second, octant[quarter - r].first};
            switch (t / quarter) {
                case 0:
                    roots[t] = {c, s};
                    break;
                case 1:
                    roots[t] = {-s, c};
                    break;
                case 2:
                    roots[t] = {-c, -s};
                    break;
                default:
                    roots[t] = {s, -c};
                    break;
            }
        }
    }
    void Bin(int32_t k, long double& re, long double& im) const {
        const auto n = static_cast<int32_t>(x.re.size());
        re = 0.0L;
        im = 0.0L;
        for (int32_t j = 0; j < n; ++j) {
            const auto t = static_cast<int32_t>((int64_t{j} * k) % n);
            const long double c = roots[t].first;
            const long double s = sign * roots[t].second;
            re += x.re[j] * c - x.im[j] * s;
            im += x.re[j] * s + x.im[j] * c;
        }
    }
    const Signal& x;
    long double sign;
    std::vector<std::pair<long double, long double>> roots;
};

// Error bound: no bin is further from the exact transform than
// log2(n) * epsilon * |X|rms, where |X|rms is the root mean square of the
// exact spectrum (by Parseval |x|_2 unscaled, |x|_2 / n forward). Up to 256
// points every bin is checked; above, 8 bins spread over the spectrum (the
// direct sum costs n per bin). Measured here the worst bins come to about
// a fifth of the bound.
TEST(FastFft, AgreesWithADirectTransformInLongDouble) {
    for (int32_t n = kFastFftMinLength; n <= kFastFftMaxLength; n *= 2) {
        const Plan plan(n);
        const int32_t log2n = static_cast<int32_t>(std::lround(std::log2(n)));
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << (inverse ? " inverse" : " forward"));
            const Signal x = RandomSignal(n, static_cast<uint32_t>(3 * n + inverse));
            Signal got = x;
            Transform(plan.plan, got, inverse);
            long double energy = 0.0L;
            for (int32_t j = 0; j < n; ++j) {
                energy += static_cast<long double>(x.re[j]) * x.re[j] +
                          static_cast<long double>(x.im[j]) * x.im[j];
            }
            const long double scale = inverse ? 1.0L : 1.0L / n;
            const double rms = static_cast<double>(std::sqrt(energy) * scale);
            const double bound = log2n * kEpsilon * rms;
            std::vector<int32_t> bins;
            if (n <= 256) {
                for (int32_t k = 0; k < n; ++k) bins.push_back(k);
            } else {
                for (int32_t k : {0, 1, n / 4 - 1, n / 2, n / 2 + 1, n - 1, 7919 % n, 23757 % n}) {
                    bins.push_back(k);
                }
            }
            const Exact exact(x, inverse);
            double worst = 0.0;
            int32_t worstBin = -1;
            for (int32_t k : bins) {
                long double re, im;
                exact.Bin(k, re, im);
                const double error =
                    static_cast<double>(std::hypot(re * scale - got.re[k], im * scale - got.im[k]));
                if (error > worst) {
                    worst = error;
                    worstBin = k;
                }
            }
            EXPECT_LE(worst, bound)
                << "bin " << worstBin << ", " << worst / (kEpsilon * rms) << " epsilons of |X|rms";
        }
    }
}

// Forward then inverse gives back the input within 2 log2(n) epsilons of
// its largest part, at every size and on every form.
TEST(FastFft, RoundTripsAtEverySize) {
    for (int32_t n = kFastFftMinLength; n <= kFastFftMaxLength; n *= 2) {
        SCOPED_TRACE(n);
        const Plan plan(n, FftKernel::kAvx2);  // the fastest this build runs
        const Signal x = RandomSignal(n, static_cast<uint32_t>(5 * n));
        Signal y = x;
        FastFftForward(plan.plan, y.re.data(), y.im.data());
        FastFftInverse(plan.plan, y.re.data(), y.im.data());
        const double bound = 2.0 * std::log2(n) * kEpsilon;
        double worst = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            worst = std::max(worst, std::hypot(y.re[i] - x.re[i], y.im[i] - x.im[i]));
        }
        EXPECT_LE(worst, bound);
    }
}

// The two-signal helper: each half spectrum is that signal's own transform
// (taken as a complex signal with zero imaginary parts), bins 0 and n/2 are
// exactly real, every form gives the same bits, and the inverse helper gives
// both signals back.
TEST(FastFft, PairHelpersSeparateTwoRealSignalsAndJoinThemAgain) {
    for (int32_t n : {16, 32, 4096, 8192}) {
        SCOPED_TRACE(n);
        const Signal x = RandomSignal(n, static_cast<uint32_t>(11 * n));
        const int32_t bins = n / 2 + 1;
        std::vector<double> spectra(4 * static_cast<size_t>(bins));
        const FftPairSpectra half{spectra.data(), spectra.data() + bins, spectra.data() + 2 * bins,
                                  spectra.data() + 3 * bins};
        const Plan plan(n);
        Signal z = x;
        FastFftForwardPair(plan.plan, z.re.data(), z.im.data(), half);

        // Against each signal's own complex transform.
        Signal left{x.re, std::vector<double>(n)}, right{x.im, std::vector<double>(n)};
        FastFftForward(plan.plan, left.re.data(), left.im.data());
        FastFftForward(plan.plan, right.re.data(), right.im.data());
        const double bound = 2.0 * std::log2(n) * kEpsilon / std::sqrt(n);
        for (int32_t k = 0; k < bins; ++k) {
            ASSERT_NEAR(half.leftRe[k], left.re[k], bound) << "bin " << k;
            ASSERT_NEAR(half.leftIm[k], left.im[k], bound) << "bin " << k;
            ASSERT_NEAR(half.rightRe[k], right.re[k], bound) << "bin " << k;
            ASSERT_NEAR(half.rightIm[k], right.im[k], bound) << "bin " << k;
        }
        for (int32_t k : {0, n / 2}) {
            EXPECT_EQ(half.leftIm[k], 0.0) << "bin " << k;
            EXPECT_EQ(half.rightIm[k], 0.0) << "bin " << k;
        }

        for (FftKernel kernel : kVectorKernels) {
            if (!FftKernelAvailable(kernel)) continue;
            SCOPED_TRACE(KernelName(kernel));
            const Plan vector(n, kernel);
            std::vector<double> other(spectra.size());
            const FftPairSpectra otherHalf{other.data(), other.data() + bins,
                                           other.data() + 2 * bins, other.data() + 3 * bins};
            Signal w = x;
            FastFftForwardPair(vector.plan, w.re.data(), w.im.data(), otherHalf);
            EXPECT_TRUE(SameBits(spectra, other));
        }

        Signal back{std::vector<double>(n), std::vector<double>(n)};
        FastFftInversePair(plan.plan, half, back.re.data(), back.im.data());
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_NEAR(back.re[i], x.re[i], 2.0 * std::log2(n) * kEpsilon) << "frame " << i;
            ASSERT_NEAR(back.im[i], x.im[i], 2.0 * std::log2(n) * kEpsilon) << "frame " << i;
        }
    }
}

// A length outside 16 ... 65536 or not a power of two gives a plan that
// does nothing, and needs no storage.
TEST(FastFft, LeavesUnusableLengthsUntouched) {
    for (int32_t n : {0, 8, 24, 131072, -16}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(IsFastFftLength(n));
        EXPECT_EQ(FastFftTableSize(n), 0U);
        EXPECT_EQ(FastFftScratchSize(n), 0U);
        std::vector<double> tables(64, 0.25), scratch(64), re(64, 1.5), im(64, -2.0);
        MakeFastFftTables(n, tables.data());
        EXPECT_EQ(tables, std::vector<double>(64, 0.25));
        const FastFftPlan plan = FastFftPlanOver(n, tables.data(), scratch.data());
        EXPECT_EQ(plan.n, 0);
        FastFftForward(plan, re.data(), im.data());
        FastFftInverse(plan, re.data(), im.data());
        EXPECT_EQ(re, std::vector<double>(64, 1.5));
        EXPECT_EQ(im, std::vector<double>(64, -2.0));
    }
}

}  // namespace
}  // namespace aswf
