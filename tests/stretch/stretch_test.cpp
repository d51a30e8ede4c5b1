// The stretch stage on a record opened over generated float files, whose
// frames come back exactly.
#include "stretch/stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "compare.h"
#include "opened_file.h"
#include "stretch/alignment.h"
#include "stretch/alignment_reference.h"

namespace {

using aswf::StereoFrame;
using aswf::test::Flat;
using aswf::test::OpenedFile;
using aswf::test::SameBits;

// Successive calls on one stream carry on from its cursor, tail and held input, so the order of
// reads matters in these tests. The count must not be negative, since it sizes the vector; tests
// of such counts call ReadStretched directly.
std::vector<StereoFrame> Read(aswf::AswfStream& stream, int32_t position, int32_t count) {
    std::vector<StereoFrame> out(static_cast<size_t>(count));
    aswf::ReadStretched(stream, position, count, out.data());
    return out;
}

// The expected sizes are 40 ms of the rate times the pitch for f, 20 ms times the pitch for n, and
// 30 ms for s whatever the pitch, each truncated: at 11025 Hz, 220.5 gives 220 and 330.75 gives
// 330.
TEST(Stretch, BlockSizesFollowRateAndPitch) {
    struct Case {
        int32_t rate;
        double pitch;
        int32_t f, n, s;
    };
    const Case cases[] = {{44100, 1.0, 1764, 882, 1323},  {44100, 0.5, 882, 441, 1323},
                          {44100, 2.0, 3528, 1764, 1323}, {44100, 4.0, 7056, 3528, 1323},
                          {48000, 1.0, 1920, 960, 1440},  {11025, 1.0, 441, 220, 330}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, pitch " << c.pitch);
        OpenedFile file(c.rate, 20000);
        auto& stream = *file.stream;
        stream.stretch.settings.speed = 1.5;
        stream.pitch.settings.ratio = c.pitch;
        aswf::MakeStretchBlock(stream, 0);
        // The cursors describe the latest block, so the checks below see this one: its input
        // starts at trunc(100 * 1.5) = 150.
        aswf::MakeStretchBlock(stream, 100);
        EXPECT_EQ(stream.stretch.shared.cursor.blockFrames, c.f);
        EXPECT_EQ(stream.stretch.shared.cursor.tailFrames, c.n);
        // The input has to hold the search range, the block and the tail after it: 1323 + 1764 +
        // 882 = 3969 frames at 44.1 kHz and pitch 1.
        EXPECT_EQ(stream.stretch.exact.cursor.inputFrames, c.n + c.s + c.f);
        EXPECT_EQ(stream.stretch.exact.cursor.inputStart, 150);
    }
}

TEST(Stretch, ForwardReadAtSpeedOneAndAHalfMovesHeldInput) {
    OpenedFile file(44100, 20000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.5;
    std::vector<int32_t> outStarts, inStarts;
    // A step of 700 is shorter than a block of 1764, so one read crosses at most one block
    // boundary and no block start goes unrecorded. The last read covers 7000 to 7699 and so still
    // builds the block at 7056.
    for (int32_t position = 0; position < 4 * 1764; position += 700) {
        Read(stream, position, 700);
        if (outStarts.empty() || outStarts.back() != stream.stretch.shared.cursor.blockStart) {
            outStarts.push_back(stream.stretch.shared.cursor.blockStart);
            inStarts.push_back(stream.stretch.exact.cursor.inputStart);
            // Held frames moved to the front and fetched ones behind them
            // together are the input from b on.
            ASSERT_EQ(stream.stretch.exact.cursor.inputFrames, 3969);
            ASSERT_TRUE(SameBits(Flat(file.Input(stream.stretch.exact.cursor.inputStart, 3969)),
                                 Flat(stream.stretch.exact.buffers.input.data(), 3969)))
                << "block at " << stream.stretch.shared.cursor.blockStart;
        }
    }
    EXPECT_EQ(outStarts, (std::vector<int32_t>{0, 1764, 3528, 5292, 7056}));
    // Each block moves the input on by 1764 * 1.5 = 2646 frames while 3969 are held, so 1323
    // frames are shared by one block and the next.
    EXPECT_EQ(inStarts, (std::vector<int32_t>{0, 2646, 5292, 7938, 10584}));
}

TEST(Stretch, FirstBlockAfterCreationOrResetIsPlainInput) {
    OpenedFile file(44100, 20000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.5;
    // With no tail there is nothing to fade from or align to, so output frame 1000 is input frame
    // 1000 * 1.5 = 1500. The count is exactly one block, because a second block would begin with a
    // crossfade.
    EXPECT_TRUE(SameBits(Flat(file.Input(1500, 1764)), Flat(Read(stream, 1000, 1764))));
    // This leaves a tail and a block elsewhere, which the read after the reset must not fade from.
    Read(stream, 5000, 3000);
    stream.stretch.reset = true;
    EXPECT_TRUE(SameBits(Flat(file.Input(4500, 1764)), Flat(Read(stream, 3000, 1764))));
    EXPECT_FALSE(stream.stretch.reset);
}

TEST(Stretch, NextBlockFadesFromTheTailIntoTheBestOffset) {
    OpenedFile file(44100, 20000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.25;
    Read(stream, 0, 1764);
    // The tail has to be copied before the next read, which replaces the buffer with the new
    // block's own tail.
    const std::vector<StereoFrame> tail(stream.stretch.shared.buffers.tail.begin(),
                                        stream.stretch.shared.buffers.tail.begin() + 882);
    const auto next = Read(stream, 1764, 1764);

    const StereoFrame* in = stream.stretch.exact.buffers.input.data();
    ASSERT_EQ(stream.stretch.exact.cursor.inputStart, 2205);
    // The reference search gives the offset m from the input's start, here 1764 * 1.25 = 2205, at
    // which 882 input frames best match the old tail, out of 1323 candidate starts.
    const int32_t m = aswf::FindAlignmentReference(tail.data(), in, 882, 1323);
    std::vector<StereoFrame> expected(1764);
    const double t = 1.0 / 882;
    double v = 0.0;  // the weight is a running sum
    // The weight must be summed step by step as here: k * t can round differently in the last
    // bits, and the comparison below is bit for bit.
    for (int32_t k = 0; k < 882; ++k, v = v + t) {
        expected[k] = {tail[k].left * (1.0 - v) + in[m + k].left * v,
                       tail[k].right * (1.0 - v) + in[m + k].right * v};
    }
    for (int32_t k = 882; k < 1764; ++k) expected[k] = in[m + k];
    EXPECT_TRUE(SameBits(Flat(expected), Flat(next)));
    EXPECT_EQ(next[0].left, tail[0].left);  // the seam is continuous
    // The new tail is the input that follows the block, from m + 1764. With the largest m, 1322,
    // it ends at frame 1322 + 1764 + 882 = 3968, just within the 3969 held.
    EXPECT_TRUE(
        SameBits(Flat(in + m + 1764, 882), Flat(stream.stretch.shared.buffers.tail.data(), 882)));
}

TEST(Stretch, SpeedOneBypassesAndKeepsEveryFieldAndARaisedReset) {
    OpenedFile file(44100, 20000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 0.8;
    // A stretched read first fills the cursors and buffers, so that the comparison after the
    // bypass is made on real contents.
    Read(stream, 0, 3000);
    stream.stretch.settings.speed = 1.0;
    stream.stretch.reset = true;
    // Flat copies of the buffers and the cursor values are taken before the bypassed read. The two
    // field arrays must list the same members in the same order, as they are compared by index.
    const auto tail = Flat(stream.stretch.shared.buffers.tail),
               out = Flat(stream.stretch.shared.buffers.block),
               in = Flat(stream.stretch.exact.buffers.input);
    const int32_t fields[] = {
        stream.stretch.shared.cursor.tailFrames, stream.stretch.shared.cursor.blockStart,
        stream.stretch.shared.cursor.blockFrames, stream.stretch.exact.cursor.inputStart,
        stream.stretch.exact.cursor.inputFrames};

    // At speed 1.0 output position and input position are the same, so frame 9000 is read straight
    // from input frame 9000.
    EXPECT_TRUE(SameBits(Flat(file.Input(9000, 2000)), Flat(Read(stream, 9000, 2000))));
    const int32_t after[] = {
        stream.stretch.shared.cursor.tailFrames, stream.stretch.shared.cursor.blockStart,
        stream.stretch.shared.cursor.blockFrames, stream.stretch.exact.cursor.inputStart,
        stream.stretch.exact.cursor.inputFrames};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(after[i], fields[i]) << i;
    EXPECT_EQ(stream.stretch.reset, 1);
    EXPECT_EQ(Flat(stream.stretch.shared.buffers.tail), tail);
    EXPECT_EQ(Flat(stream.stretch.shared.buffers.block), out);
    EXPECT_EQ(Flat(stream.stretch.exact.buffers.input), in);

    // Leaving 1.0 consumes the waiting reset: the block is plain input again.
    stream.stretch.settings.speed = 0.8;
    // 10000 * 0.8 = 8000. Without the reset this block would begin with a fade from the tail left
    // by the first read.
    EXPECT_TRUE(SameBits(Flat(file.Input(8000, 1764)), Flat(Read(stream, 10000, 1764))));
}

TEST(Stretch, LoweredPitchFadesOnlyTheBlockAndFetchesWhatTheSearchCompares) {
    OpenedFile file(44100, 20000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.5;
    Read(stream, 0, 1764);  // leaves a tail of 882 frames
    const std::vector<StereoFrame> tail(stream.stretch.shared.buffers.tail.begin(),
                                        stream.stretch.shared.buffers.tail.begin() + 882);
    // The tail keeps the 882 frames it was given at pitch 1, so the search still compares 882
    // frames at 1323 starts and reaches 1322 + 882 = 2204. That is 220 more than G = 441 + 220 +
    // 1323 = 1984.
    stream.pitch.settings.ratio = 0.25;  // F 441, N 220, G 1984: the search reaches 2204 frames
    const auto block = Read(stream, 1764, 441);
    const int32_t b = 2646;
    ASSERT_EQ(stream.stretch.exact.cursor.inputStart, b);
    // The cursor counts G frames, not the extra ones fetched for the search; the next check shows
    // that those are in the buffer all the same.
    ASSERT_EQ(stream.stretch.exact.cursor.inputFrames, 1984);
    EXPECT_TRUE(
        SameBits(Flat(file.Input(b, 2204)), Flat(stream.stretch.exact.buffers.input.data(), 2204)));

    const StereoFrame* in = stream.stretch.exact.buffers.input.data();
    const int32_t m = aswf::FindAlignmentReference(tail.data(), in, 882, 1323);
    // The fade's step comes from the old tail's length, not the new block's, so the 441-frame
    // block ends about halfway through the fade, at a weight near 440 / 882.
    const double t = 1.0 / 882;
    double v = 0.0;
    std::vector<StereoFrame> expected(441);
    for (int32_t k = 0; k < 441; ++k, v = v + t) {
        expected[k] = {tail[k].left * (1.0 - v) + in[m + k].left * v,
                       tail[k].right * (1.0 - v) + in[m + k].right * v};
    }
    EXPECT_TRUE(SameBits(Flat(expected), Flat(block)));
    // The new tail has the length for the lowered pitch: 882 * 0.25 = 220.5, truncated to 220.
    EXPECT_EQ(stream.stretch.shared.cursor.tailFrames, 220);
}

TEST(Stretch, TinyRatesButtBlocksOrGiveSilence) {
    // 40 Hz: F 1, N 0, S 1, so every block is one input frame, unfaded.
    OpenedFile slow(40, 400);
    slow.stream->stretch.settings.speed = 2.0;
    const auto out = Read(*slow.stream, 0, 100);
    std::vector<StereoFrame> expected;
    // At speed 2 a one-frame block at output a takes input frame 2 * a; with no tail and a single
    // candidate start there is neither fade nor shift.
    for (int32_t a = 0; a < 100; ++a) expected.push_back(slow.Input(2 * a, 1)[0]);
    EXPECT_TRUE(SameBits(Flat(expected), Flat(out)));

    // 20 Hz: a block would have no frames; the request is silence.
    OpenedFile slower(20, 400);
    slower.stream->stretch.settings.speed = 2.0;
    auto frames = Read(*slower.stream, 0, 50);
    // Non-zero values at both ends show that the silence is written over the whole request, not
    // merely left from a cleared vector.
    frames.front() = frames.back() = {1.0, 1.0};
    aswf::ReadStretched(*slower.stream, 3, 50, frames.data());
    EXPECT_TRUE(SameBits(std::vector<double>(100, 0.0), Flat(frames)));
}

TEST(Stretch, PositionsWithoutASourcePositionReadSilence) {
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t top = std::numeric_limits<int32_t>::max();
    struct Case {
        double speed;
        int32_t position;
        int32_t count;
    };
    // Products that are no 32-bit position, input ranges crossing the top of
    // the range, and requests running past the last stretched position.
    const Case cases[] = {{std::nan(""), 1000, 3000},  {inf, 1000, 3000},
                          {-inf, 1000, 3000},          {1e12, 5, 3000},
                          {2.0, top - 5000, 4000},     {1.0000001, top - 300, 200},
                          {0.5, top - 10, 5000},       {-1.5, top - 3000, 6000},
                          {1.5, -2147483647 - 1, 4000}};
    // For 1.0000001 at top - 300 the product is about 215 above the position, still a valid 32-bit
    // value some 85 below the top, but the input range from there runs over it. For 0.5 at top -
    // 10 the source position is valid and it is the output positions that run out.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " at " << c.position);
        OpenedFile file(44100, 5000);
        auto& stream = *file.stream;
        stream.stretch.settings.speed = 1.5;
        Read(stream, 0, 2000);  // a non-silent tail to fade from
        stream.stretch.settings.speed = c.speed;
        auto out = Read(stream, c.position, c.count);
        // The first block fades the old tail into silence.
        for (size_t i = 1764; i < out.size(); ++i) {
            ASSERT_EQ(out[i].left, 0.0) << i;
            ASSERT_EQ(out[i].right, 0.0) << i;
        }
    }
}

TEST(Stretch, ACountOfZeroStillBuildsABlockThere) {
    OpenedFile file(44100, 5000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.5;
    // A count of zero writes no frame, so no output buffer is needed, yet the block is placed at
    // the requested position.
    aswf::ReadStretched(stream, 700, 0, nullptr);
    EXPECT_EQ(stream.stretch.shared.cursor.blockStart, 700);
    EXPECT_EQ(stream.stretch.shared.cursor.blockFrames, 1764);
    aswf::ReadStretched(stream, 701, -5, nullptr);
    EXPECT_EQ(stream.stretch.shared.cursor.blockStart, 700);  // inside the block: nothing built
}

TEST(Stretch, AJumpBeforeTheCurrentBlockStillBuildsABlockThere) {
    OpenedFile file(44100, 20000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.5;
    struct Case {
        const char* name;
        int32_t first, then;
    };
    // Two frames back is a jump; one frame back from a block that was not
    // built as the next on the grid (here, after a jump to 5000) is one too.
    const Case cases[] = {{"two frames back", 1764, 1762}, {"one back after a jump", 5000, 4999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset gives each case the same start: the first read builds the block at 0 without a
        // fade, whatever the case before it left.
        stream.stretch.reset = true;
        Read(stream, 0, 1764);
        Read(stream, c.first, 1);
        Read(stream, c.then, 10);
        // A block start equal to the requested position shows that a new block was built there,
        // and the frame was not taken from what was held before.
        EXPECT_EQ(stream.stretch.shared.cursor.blockStart, c.then);
    }
}

TEST(Stretch, AResetDropsTheHeldSeamFrame) {
    OpenedFile file(44100, 20000);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 1.5;
    // One frame more than a block, so that the block at 1764 is built as the next on the grid, the
    // state in which one step back needs no new block.
    Read(stream, 0, 1765);
    ASSERT_EQ(stream.stretch.shared.cursor.blockStart, 1764);
    stream.stretch.reset = true;
    // The fresh block has the same start as the one before the reset, so position alone cannot
    // tell them apart; the step back to 1763 must build a block because the reset came between.
    Read(stream, 1764, 1);  // a fresh block at 1764
    Read(stream, 1763, 1);
    EXPECT_EQ(stream.stretch.shared.cursor.blockStart, 1763);
}

}  // namespace
