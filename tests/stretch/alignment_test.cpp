// Every search path must choose the offset of the plain sequential scan,
// bit for bit in its comparisons: ties to the earliest offset, NaN never
// winning and never beaten at offset 0.
#include "stretch/alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "stretch/alignment_kernels.h"
#include "stretch/alignment_reference.h"

namespace {

using aswf::AlignmentKernel;
using aswf::StereoFrame;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Path {
    AlignmentKernel kernel;
    bool earlyExit;
    const char* name;
};

std::vector<Path> AvailablePaths() {
    std::vector<Path> paths;
    const Path all[] = {{AlignmentKernel::kPlain, false, "plain"},
                        {AlignmentKernel::kPlain, true, "plain, early exit"},
                        {AlignmentKernel::kSse2, false, "sse2"},
                        {AlignmentKernel::kSse2, true, "sse2, early exit"},
                        {AlignmentKernel::kAvx2, false, "avx2"},
                        {AlignmentKernel::kAvx2, true, "avx2, early exit"},
                        {AlignmentKernel::kSimd128, false, "simd128"},
                        {AlignmentKernel::kSimd128, true, "simd128, early exit"},
                        {AlignmentKernel::kNeon, false, "neon"},
                        {AlignmentKernel::kNeon, true, "neon, early exit"}};
    for (const Path& path : all) {
        if (aswf::AlignmentKernelAvailable(path.kernel)) paths.push_back(path);
    }
    return paths;
}

// tail.size() is the tail length L; the search compares 2 * trunc(L / 2).
void ExpectAllPathsAgree(const std::vector<StereoFrame>& tail,
                         const std::vector<StereoFrame>& input, int32_t candidates,
                         int32_t expected = -1) {
    const auto compared = static_cast<int32_t>(2 * (tail.size() / 2));
    ASSERT_GE(static_cast<int64_t>(input.size()), int64_t{candidates} + compared - 1);
    const int32_t reference =
        aswf::FindAlignmentReference(tail.data(), input.data(), compared, candidates);
    if (expected >= 0) {
        EXPECT_EQ(reference, expected) << "reference scan";
    }
    for (const Path& path : AvailablePaths()) {
        EXPECT_EQ(aswf::FindAlignmentWith(tail.data(), input.data(), compared, candidates,
                                          path.kernel, path.earlyExit),
                  reference)
            << path.name;
    }
    EXPECT_EQ(aswf::FindAlignment(tail.data(), input.data(), compared, candidates), reference)
        << "default path";
}

std::vector<StereoFrame> Frames(size_t count, double value = 0.0) {
    return std::vector<StereoFrame>(count, StereoFrame{value, value});
}

// The input at offset m holds the tail exactly.
std::vector<StereoFrame> Embed(const std::vector<StereoFrame>& tail, size_t frames, size_t m,
                               std::mt19937& rng) {
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<StereoFrame> input(frames);
    for (auto& f : input) f = {noise(rng), noise(rng)};
    for (size_t q = 0; q < tail.size() && m + q < frames; ++q) input[m + q] = tail[q];
    return input;
}

std::vector<StereoFrame> Noise(size_t count, std::mt19937& rng, double amplitude = 1.0) {
    std::uniform_real_distribution<double> noise(-amplitude, amplitude);
    std::vector<StereoFrame> frames(count);
    for (auto& f : frames) f = {noise(rng), noise(rng)};
    return frames;
}

TEST(Alignment, TheBuildsVectorKernelsAreThereToCompare) {
    // A kernel compiled out by a wrong guard would leave only the plain
    // paths above, and every comparison would still pass.
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(aswf::AlignmentKernelAvailable(AlignmentKernel::kSse2));
#endif
#if defined(__aarch64__)
    EXPECT_TRUE(aswf::AlignmentKernelAvailable(AlignmentKernel::kNeon));
#endif
#if defined(__EMSCRIPTEN__)
    EXPECT_TRUE(aswf::AlignmentKernelAvailable(AlignmentKernel::kSimd128));
#endif
#if (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || \
     defined(__EMSCRIPTEN__)) &&                                         \
    !ASWF_ALIGNMENT_PAIRS
    ADD_FAILURE() << "the 128-bit kernel is compiled out";
#endif
    EXPECT_FALSE(aswf::AlignmentKernelAvailable(AlignmentKernel::kSse2) &&
                 aswf::AlignmentKernelAvailable(AlignmentKernel::kNeon));
}

struct Kernel {
    aswf::alignment::GroupKernel run;
    const char* name;
};

std::vector<Kernel> VectorKernels() {
    std::vector<Kernel> kernels;
#if ASWF_ALIGNMENT_PAIRS
    kernels.push_back({aswf::alignment::GroupDistancesPairs, "128-bit"});
#endif
#if ASWF_ALIGNMENT_X86
    if (aswf::AlignmentKernelAvailable(AlignmentKernel::kAvx2)) {
        kernels.push_back({aswf::alignment::GroupDistancesAvx2, "avx2"});
    }
#endif
    return kernels;
}

uint64_t Bits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

TEST(Alignment, VectorKernelsGiveThePlainKernelsDistancesAndLanes) {
    // The search only sees which offset wins; here every distance of a lane
    // still running must match the plain kernel's to the bit, and so must the
    // lanes dropped. Samples spread over sixty octaves make the last bits of
    // a sum depend on its order in every lane; small integers make partial
    // distances tie with the bound; the special values poison lanes, which
    // then must drop out even under an infinite bound.
    enum class Samples { kOctaves, kSmallIntegers, kSpecials };
    const double specials[] = {kNaN, kInf, -kInf, 1e308, -1e308, 4.9e-324, -0.0};
    for (const Samples samples : {Samples::kOctaves, Samples::kSmallIntegers, Samples::kSpecials}) {
        for (uint32_t seed = 0; seed < 200; ++seed) {
            SCOPED_TRACE(testing::Message() << "samples " << int(samples) << ", seed " << seed);
            std::mt19937 rng(seed);
            auto draw = [&]() {
                if (samples == Samples::kSmallIntegers) {
                    return double(std::uniform_int_distribution<int>(-2, 2)(rng));
                }
                if (samples == Samples::kSpecials && rng() % 16 == 0) return specials[rng() % 7];
                const double mantissa = std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
                return std::ldexp(mantissa, -std::uniform_int_distribution<int>(0, 60)(rng));
            };
            const int32_t pairs = std::uniform_int_distribution<int32_t>(1, 40)(rng);
            const int32_t strides[] = {1, 1, 2, 3, 32};
            std::vector<double> tail(4 * size_t(pairs)), input(4 * size_t(pairs) + 16);
            for (double& d : tail) d = draw();
            for (double& d : input) d = draw();

            aswf::alignment::GroupQuery query{};
            query.tail = tail.data();
            for (int lane = 0; lane < 4; ++lane) query.input[lane] = &input[2 * (rng() % 8)];
            query.pairs = pairs;
            query.stride = strides[rng() % 5];
            double full[4];
            aswf::alignment::GroupDistancesPlain(query, full);
            // The bound: a lane's own distance (ties at the last check), half
            // of it (drops early) or infinity (drops only NaN).
            query.prune = rng() % 4 != 0;
            const double bounds[] = {full[rng() % 4], 0.5 * full[rng() % 4], kInf};
            query.best = bounds[rng() % 3];
            if (std::isnan(query.best)) query.best = 1.0;
            query.tieWins = rng() % 16;

            double expected[4];
            const uint32_t expectedLanes = aswf::alignment::GroupDistancesPlain(query, expected);
            for (const Kernel& kernel : VectorKernels()) {
                double got[4];
                const uint32_t lanes = kernel.run(query, got);
                EXPECT_EQ(lanes, expectedLanes) << kernel.name;
                for (int lane = 0; lane < 4; ++lane) {
                    if ((expectedLanes >> lane & 1U) == 0) continue;
                    // NaN payloads are not part of the contract.
                    if (std::isnan(expected[lane])) {
                        EXPECT_TRUE(std::isnan(got[lane])) << kernel.name << ", lane " << lane;
                    } else {
                        EXPECT_EQ(Bits(got[lane]), Bits(expected[lane]))
                            << kernel.name << ", lane " << lane;
                    }
                }
            }
        }
    }
}

TEST(Alignment, SilenceAndShortTailsChooseTheFirstOffset) {
    // Equal distances everywhere, or no pairs to compare (a tail of one frame).
    ExpectAllPathsAgree(Frames(882), Frames(882 + 1323), 1323, 0);
    ExpectAllPathsAgree(Frames(1, 0.5), Frames(1323, -0.5), 1323, 0);
    ExpectAllPathsAgree(Frames(0), Frames(10, 1.0), 10, 0);
    ExpectAllPathsAgree(Frames(8, 0.25), Frames(8), 0, 0);
    ExpectAllPathsAgree(Frames(8, 0.25), Frames(8), 1, 0);
}

TEST(Alignment, FindsAnEmbeddedCopyOfTheTail) {
    std::mt19937 rng(7);
    struct Case {
        size_t tailFrames;
        int32_t candidates;
        size_t at;
    };
    const Case cases[] = {{882, 1323, 611}, {882, 1323, 1322}, {883, 1323, 1}, {7, 5, 4},
                          {64, 9, 8},       {33, 17, 16},      {2, 1323, 700}, {3528, 1323, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "L " << c.tailFrames << ", S " << c.candidates << ", at " << c.at);
        const auto tail = Noise(c.tailFrames, rng);
        const auto input = Embed(tail, c.candidates + c.tailFrames, c.at, rng);
        ExpectAllPathsAgree(tail, input, c.candidates, static_cast<int32_t>(c.at));
    }
}

TEST(Alignment, OddTailLeavesItsLastFrameOutOfTheMeasure) {
    // Offset 2 matches the first six frames and offset 5 all seven; only
    // six are compared, so offset 2 is exact and wins.
    std::mt19937 rng(3);
    const auto tail = Noise(7, rng);
    auto input = Embed(tail, 20, 5, rng);
    for (size_t q = 0; q < 6; ++q) input[2 + q] = tail[q];
    input[5] = {tail[0].left + 1e-3, tail[0].right};  // spoils offset 5 slightly
    ExpectAllPathsAgree(tail, input, 12, 2);
}

TEST(Alignment, TiesGoToTheEarliestOffset) {
    // A periodic input ties every period; integer-valued samples make many
    // distances equal exactly, across group and chunk boundaries.
    std::mt19937 rng(11);
    const auto pattern = Noise(13, rng);
    std::vector<StereoFrame> input(1323 + 882);
    for (size_t i = 0; i < input.size(); ++i) input[i] = pattern[i % 13];
    std::vector<StereoFrame> tail(882);
    for (size_t q = 0; q < tail.size(); ++q) tail[q] = pattern[(q + 6) % 13];
    ExpectAllPathsAgree(tail, input, 1323, 6);

    std::uniform_int_distribution<int> small(-2, 2);
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 r(seed);
        const size_t l = 1 + seed % 37;
        std::vector<StereoFrame> t(l), x(l + 50);
        for (auto& f : t) f = {double(small(r)), double(small(r))};
        for (auto& f : x) f = {double(small(r)), double(small(r))};
        ExpectAllPathsAgree(t, x, 50);
    }
}

TEST(Alignment, TheOrderOfTheFourSumsDecidesATie) {
    // D(0) = ((1 + 2^-53) + 2^-53) + 0 rounds to 1 and ties with D(1) = 1;
    // adding the two small sums together first would give D(0) = 1 + 2^-52
    // and let offset 1 win.
    const double half = std::ldexp(1.0, -53);
    const std::vector<StereoFrame> tail(2, StereoFrame{0.0, 0.0});
    const std::vector<StereoFrame> input = {{1.0, half}, {half, 0.0}, {1.0, 0.0}};
    ExpectAllPathsAgree(tail, input, 2, 0);
    // The right sum of the even frames comes before the left sum of the odd
    // ones: D(0) = ((1 + 2^-53) + 2^-52) + 0 = 1 + 2^-52 ties with D(1);
    // taking 2^-52 first would give 1 + 2^-51 and let offset 1 win.
    const std::vector<StereoFrame> swapped = {{1.0, half}, {2 * half, 0.0}, {1.0, 0.0}};
    ExpectAllPathsAgree(tail, swapped, 2, 0);
}

TEST(Alignment, AnEarlierTieBeatsABetterLookingLaterOffset) {
    // Offsets 3 and 201 both differ from the tail by exactly 1, at 3 on a
    // frame the rough ranking samples, at 201 on one it skips; 351 and 501
    // differ by more, also where the ranking does not look. So 201, 351 and
    // 501 are measured first, and 3 must still take the tie from 201.
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> small(-2, 2);
    std::vector<StereoFrame> tail(128);
    for (auto& f : tail) f = {double(small(rng)), double(small(rng))};
    std::vector<StereoFrame> input(700 + 128);
    for (auto& f : input) f = {double(small(rng)) * 50.0, 100.0};
    for (size_t at : {3, 201, 351, 501}) {
        for (size_t q = 0; q < 128; ++q) input[at + q] = tail[q];
    }
    input[3].left += 1.0;
    input[201 + 2].left += 1.0;
    input[351 + 2].left += 5.0;
    input[501 + 2].left += 5.0;
    ExpectAllPathsAgree(tail, input, 700, 3);
}

TEST(Alignment, NotANumberNeverWinsAndIsNeverBeatenAtOffsetZero) {
    std::mt19937 rng(5);
    const auto tail = Noise(40, rng);
    // Only offset 0 reads input frame 0: NaN there keeps offset 0 although an
    // exact copy lies at 9.
    auto input = Embed(tail, 100, 9, rng);
    input[0].right = kNaN;
    ExpectAllPathsAgree(tail, input, 60, 0);
    // NaN inside the exact copy: it drops out, another offset wins.
    input = Embed(tail, 100, 9, rng);
    input[9 + 17].left = kNaN;
    ExpectAllPathsAgree(tail, input, 60);
    EXPECT_NE(aswf::FindAlignmentReference(tail.data(), input.data(), 40, 60), 9);
    // NaN in the tail poisons every distance.
    auto poisoned = tail;
    poisoned[3].left = kNaN;
    ExpectAllPathsAgree(poisoned, Embed(tail, 100, 9, rng), 60, 0);
    // inf - inf at offset 0 only.
    auto infTail = tail;
    infTail[0].left = kInf;
    input = Embed(infTail, 100, 9, rng);
    input[0].left = kInf;
    ExpectAllPathsAgree(infTail, input, 60, 0);
}

TEST(Alignment, InfiniteDistancesTieLikeAnyOther) {
    std::mt19937 rng(9);
    auto tail = Noise(30, rng);
    auto input = Noise(30 + 40, rng);
    tail[4].right = kInf;  // every distance is +inf: offset 0
    ExpectAllPathsAgree(tail, input, 40, 0);
    tail[4].right = 0.0;
    // Overflow to +inf in the sums: huge samples everywhere but one window.
    for (auto& f : input) f = {1e308, -1e308};
    for (size_t q = 0; q < 30; ++q) input[21 + q] = tail[q];
    ExpectAllPathsAgree(tail, input, 40, 21);
}

TEST(Alignment, RandomInputsWithSpecialValues) {
    const double specials[] = {kNaN, kInf, -kInf, 1e308, -1e308, 4.9e-324, -0.0, 0.0};
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const size_t l = std::uniform_int_distribution<size_t>(0, 300)(rng);
        const int32_t s = std::uniform_int_distribution<int32_t>(1, 200)(rng);
        // Smooth signals give the early exit something to prune.
        const double hz = std::uniform_real_distribution<double>(0.001, 0.2)(rng);
        std::vector<StereoFrame> x(s + l);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = {std::sin(hz * double(i)), 0.5 * std::cos(0.7 * hz * double(i))};
        }
        std::vector<StereoFrame> t(l);
        const size_t at = std::uniform_int_distribution<size_t>(0, s - 1)(rng);
        for (size_t q = 0; q < l; ++q) t[q] = x[at + q];
        for (auto& f : t) f.left += std::uniform_real_distribution<double>(-0.01, 0.01)(rng);
        const int specialCount = seed % 3 == 0 ? 0 : int(seed % 4);
        for (int k = 0; k < specialCount && l > 0; ++k) {
            const double value = specials[rng() % 8];
            double* where = rng() % 2 == 0 ? &x[rng() % x.size()].left : &t[rng() % l].right;
            *where = value;
        }
        ExpectAllPathsAgree(t, x, s);
    }
}

TEST(Alignment, MusicLikeBlocksAtFullSize) {
    // Full-size searches at 44 100 Hz on chords with noise: the pruning and
    // ranking work hardest here.
    for (uint32_t seed = 0; seed < 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> hz(60.0, 2000.0);
        const double f1 = hz(rng), f2 = hz(rng), f3 = hz(rng);
        const size_t l = 882 - seed % 2;
        std::vector<StereoFrame> x(1323 + l + 3000);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = double(i) / 44100.0;
            const double v = 0.4 * std::sin(6.283185307179586 * f1 * t) +
                             0.3 * std::sin(6.283185307179586 * f2 * t) +
                             0.2 * std::sin(6.283185307179586 * f3 * t);
            x[i] = {v + noise(rng), 0.8 * v + noise(rng)};
        }
        const std::vector<StereoFrame> t(x.begin() + 2000, x.begin() + 2000 + long(l));
        ExpectAllPathsAgree(t, x, 1323);
    }
}

}  // namespace
