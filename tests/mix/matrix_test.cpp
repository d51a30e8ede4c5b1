// The channel matrix over exact 64-bit float frames.
#include "mix/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chain/open.h"
#include "compare.h"
#include "frames.h"
#include "wav_builder.h"

namespace aswf {
namespace {

using test::SameBits;

// Writes the samples to a temporary 64-bit float WAVE file, opens it, overrides the four gains on
// the open stream and returns the frames read from position 0, interleaved left then right.
std::vector<double> Mixed(const std::vector<double>& samples, uint16_t channels,
                          const double gains[4], int32_t count) {
    test::TempDir dir;
    AswfStream stream{};
    const std::string path = dir.Write("m.wav", test::MakeWav({3, channels, 8000, 64}, samples));
    // EXPECT, since gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(OpenStream(stream, path.c_str()), OpenResult::kOpened);
    stream.mix.matrix.ll = gains[0];
    stream.mix.matrix.lr = gains[1];
    stream.mix.matrix.rl = gains[2];
    stream.mix.matrix.rr = gains[3];
    // Room for at least one frame, preset to 9.0: a negative count must not reach the size_t cast,
    // and a frame left unwritten stays recognisable.
    std::vector<StereoFrame> out(static_cast<size_t>(count > 0 ? count : 1), StereoFrame{9.0, 9.0});
    ReadMixed(stream, 0, count, out.data());
    return test::Flat(out);
}

TEST(Matrix, RemixesEachFrameFromBothInputs) {
    // Samples and gains are short binary fractions, so the products and sums are exact and can be
    // compared bit for bit.
    const std::vector<double> frames = {0.5, 0.25, -0.75, 0.125, 1.5, -2.0};
    struct Case {
        const char* name;
        double gains[4];
        std::vector<double> expected;
    };
    // Gains are ll, lr, rl, rr, input side first. With {1, 0.5, 2, 0}, frame (0.5, 0.25) gives
    // left 0.5 + 2 * 0.25 = 1.0 and right 0.5 * 0.5 = 0.25; a right computed from the new left
    // would be 0.5.
    const Case cases[] = {
        {"identity", {1, 0, 0, 1}, frames},
        {"swap", {0, 1, 1, 0}, {0.25, 0.5, 0.125, -0.75, -2.0, 1.5}},
        {"mid in both", {0.5, 0.5, 0.5, 0.5}, {0.375, 0.375, -0.3125, -0.3125, -0.25, -0.25}},
        {"right inverted", {1, 0, 0, -1}, {0.5, -0.25, -0.75, -0.125, 1.5, 2.0}},
        {"each output from the frame as it came in",
         {1, 0.5, 2, 0},
         {1.0, 0.25, -0.5, -0.375, -2.5, 0.75}},
        {"gains beyond unity are not clipped", {4, 0, 0, 4}, {2.0, 1.0, -3.0, 0.5, 6.0, -8.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SameBits(c.expected, Mixed(frames, 2, c.gains, 3)));
    }
}

TEST(Matrix, MonoStreamsAreLeftAlone) {
    const double silent[4] = {0, 0, 0, 0};
    const double odd[4] = {-3, 2, 7, 0.5};
    for (const double* gains : {silent, odd}) {
        // Mono comes out on the left with 0.0 on the right; applying the odd gains would turn 0.5
        // into (-1.5, 1.0).
        EXPECT_TRUE(SameBits(std::vector<double>{0.5, 0.0, -0.25, 0.0, 0.75, 0.0},
                             Mixed({0.5, -0.25, 0.75}, 1, gains, 3)));
    }
}

// The identity passes frames through, so non-finite samples stay in their
// channel; any other matrix applies the products as they come.
TEST(Matrix, TheIdentityPassesNonFiniteSamplesThrough) {
    const double inf = std::numeric_limits<double>::infinity();
    const double identity[4] = {1, 0, 0, 1};
    // Multiplying out would break this: inf * 0 is NaN, which would spoil the left sample.
    EXPECT_TRUE(SameBits(std::vector<double>{-0.0, inf, 0.5, -inf},
                         Mixed({-0.0, inf, 0.5, -inf}, 2, identity, 2)));
    const double nanGain[4] = {1, 0, 0, std::numeric_limits<double>::quiet_NaN()};
    const auto out = Mixed({0.5, 0.25}, 2, nanGain, 1);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_TRUE(std::isnan(out[1]));
}

TEST(Matrix, NoFramesForACountOfZeroOrLess) {
    const double swap[4] = {0, 1, 1, 0};
    for (int32_t count : {0, -4}) {
        EXPECT_TRUE(SameBits(std::vector<double>{9.0, 9.0}, Mixed({0.5, 0.25}, 2, swap, count)));
    }
}

}  // namespace
}  // namespace aswf
