// The pitch stage over the stretch stage, on generated float files whose
// frames come back exactly. At speed 1.0 the stretched frames are the input.
#include "pitch/pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "compare.h"
#include "opened_file.h"
#include "stretch/stretch.h"

namespace {

using aswf::StereoFrame;
using aswf::test::Flat;
using aswf::test::OpenedFile;
using aswf::test::SameBits;

std::vector<StereoFrame> Read(aswf::AswfStream& stream, int32_t position, int32_t count) {
    std::vector<StereoFrame> out(static_cast<size_t>(count));
    aswf::ReadPitched(stream, position, count, out.data());
    return out;
}

TEST(Pitch, TwoTakesEveryOtherFrameWithoutAveraging) {
    OpenedFile file(44100, 4000);
    file.stream->pitch.settings.ratio = 2.0;
    const auto in = file.Input(200, 1000);
    std::vector<StereoFrame> expected;
    for (size_t i = 0; i < 500; ++i) expected.push_back(in[2 * i]);
    EXPECT_TRUE(SameBits(Flat(expected), Flat(Read(*file.stream, 100, 500))));
}

TEST(Pitch, HalfInterleavesFramesAndTheirMeans) {
    OpenedFile file(44100, 4000);
    file.stream->pitch.settings.ratio = 0.5;
    const auto in = file.Input(0, 301);
    std::vector<StereoFrame> expected;
    for (size_t k = 0; k < 300; ++k) {
        expected.push_back(in[k]);
        expected.push_back(
            {in[k].left * 0.5 + in[k + 1].left * 0.5, in[k].right * 0.5 + in[k + 1].right * 0.5});
    }
    EXPECT_TRUE(SameBits(Flat(expected), Flat(Read(*file.stream, 0, 600))));
}

TEST(Pitch, WholeStretchedPositionsAreExactFrames) {
    OpenedFile file(44100, 4000);
    file.stream->pitch.settings.ratio = 0.75;
    const auto out = Read(*file.stream, 4, 1000);
    const auto in = file.Input(0, 760);
    for (int32_t i = 0; i < 1000; i += 4) {  // (4 + i) * 0.75 is whole
        const auto& frame = in[static_cast<size_t>((4 + i) * 3 / 4)];
        ASSERT_EQ(out[i].left, frame.left) << i;
        ASSERT_EQ(out[i].right, frame.right) << i;
    }
}

TEST(Pitch, SeamBelowOneIsServedFromTheBlockBeforeWithoutMovingTheGrid) {
    // Pitch 0.5, speed 1.5: blocks of 882 stretched frames. [0, 1763) reads
    // stretched 0 .. 882, building the block at 882; the next request
    // begins at trunc(1763 * 0.5) = 881, the last frame of the block before.
    OpenedFile file(44100, 20000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.5;
    stream.pitch.settings.ratio = 0.5;
    Read(stream, 0, 1762);
    ASSERT_EQ(stream.stretch.shared.cursor.blockStart, 0);
    const StereoFrame frame881 = stream.stretch.shared.buffers.block[881];
    Read(stream, 1762, 1);
    ASSERT_EQ(stream.stretch.shared.cursor.blockStart, 882);
    const auto next = Read(stream, 1763, 10);
    EXPECT_EQ(stream.stretch.shared.cursor.blockStart, 882);
    // Output 1763 lies halfway between stretched 881 and 882.
    EXPECT_EQ(next[0].left,
              frame881.left * 0.5 + stream.stretch.shared.buffers.block[0].left * 0.5);
    EXPECT_EQ(next[0].right,
              frame881.right * 0.5 + stream.stretch.shared.buffers.block[0].right * 0.5);
    // The grid stays where a single request would put it.
    Read(stream, 1773, 1764);
    EXPECT_EQ(stream.stretch.shared.cursor.blockStart, 2 * 882);
}

TEST(Pitch, FarNegativeLongRequestsWeighTheirFramesAsShortOnesDo) {
    // From -2^20 the offsets from the request's first stretched frame need
    // more bits than the products have (the last, 350 * 0.7, lies just below
    // 245): each frame's weight comes from its own product instead, so the
    // request ends as a short one does, bit for bit, within its D + 1 frames.
    OpenedFile file(44100, 4000);
    file.stream->pitch.settings.ratio = 0.7;
    const int32_t x = -(1 << 20);
    const int32_t count = 350 - x + 1;
    const auto out = Read(*file.stream, x, count);
    const std::vector<StereoFrame> tailOfRequest(out.end() - 300, out.end());
    EXPECT_TRUE(SameBits(Flat(Read(*file.stream, 51, 300)), Flat(tailOfRequest)));
}

TEST(Pitch, ProductsBeyondThe32BitRangeAreSilence) {
    const int32_t top = std::numeric_limits<int32_t>::max();
    const int32_t bottom = std::numeric_limits<int32_t>::min();
    struct Case {
        double pitch;
        double speed;
        int32_t position;
        int32_t count;
    };
    const Case cases[] = {{4.0, 1.0, top - 100, 1000},     {4.0, 1.5, 536870000, 5000},
                          {0.25, 1.5, top - 3000, 5000},   {2.5, 1.0, bottom, 3000},
                          {3.9, 0.001, bottom + 10, 2000}, {0.3, 2.0, top - 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " at " << c.position);
        OpenedFile file(44100, 3000);
        file.stream->pitch.settings.ratio = c.pitch;
        file.stream->stretch.settings.speed = c.speed;
        for (const auto& frame : Read(*file.stream, c.position, c.count)) {
            ASSERT_EQ(frame.left, 0.0);
            ASSERT_EQ(frame.right, 0.0);
        }
    }
}

TEST(Pitch, ACountOfZeroStillAsksTheStretchStage) {
    OpenedFile file(44100, 4000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.5;
    stream.pitch.settings.ratio = 0.5;
    aswf::ReadPitched(stream, 1000, 0, nullptr);
    EXPECT_EQ(stream.stretch.shared.cursor.blockStart, 500);
}

}  // namespace
