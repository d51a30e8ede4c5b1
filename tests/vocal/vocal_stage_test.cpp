// The block scheduler: which blocks a read computes, how requests are cut
// into hops, resets, and that a position's frames never depend on the order
// of the requests.
#include "vocal/vocal_stage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chain/open.h"
#include "compare.h"
#include "frames.h"
#include "vocal/centre_mask_reference.h"
#include "wav_builder.h"

namespace aswf {
namespace {

using test::Flat;
using test::SameBits;
using test::SamplesNear;

// A stream over a 64-bit float file, so that the source frames are exactly
// the doubles the test wrote.
class VocalStageTest : public testing::Test {
protected:
    void Open(uint16_t channels, int32_t rate, int32_t frames) {
        std::vector<double> samples;
        if (channels == 2) {
            samples = test::CentredMix(rate, frames);
        } else {
            samples = test::Noise(frames, 1, 0.5, 31);
        }
        const std::string path =
            dir_.Write("v.wav", test::MakeWav({3, channels, rate, 64}, samples));
        stream = AswfStream{};
        ASSERT_EQ(OpenStream(stream, path.c_str()), OpenResult::kOpened);
        half = stream.vocal.blockSize / 2;
    }

    std::vector<StereoFrame> Read(int32_t position, int32_t count) {
        std::vector<StereoFrame> out(static_cast<size_t>(count > 0 ? count : 0),
                                     StereoFrame{-7.0, -7.0});
        ReadVocal(stream, position, count, out.data());
        return out;
    }

    std::vector<StereoFrame> Source(int32_t position, int32_t count) {
        std::vector<StereoFrame> out(static_cast<size_t>(count));
        ReadWave(stream, position, count, out.data());
        return out;
    }

    // Block k as the reference form makes it under mode, from the source
    // frames k*H ... k*H + blockSize - 1 and the stream's band and limit.
    std::vector<StereoFrame> Block(int32_t k, int32_t mode) {
        const int32_t n = stream.vocal.blockSize;
        const auto source = Source(k * half, n);
        std::vector<double> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            left[i] = source[i].left;
            right[i] = source[i].right;
        }
        const VocalSettings& settings = stream.vocal.settings;
        CancelCentreReference(left.data(), right.data(), mode, stream.source.sampleRate,
                              settings.lowHz, settings.highHz, settings.phaseLimit, n);
        std::vector<StereoFrame> block(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) block[i] = StereoFrame{left[i], right[i]};
        return block;
    }

    // Frames [from, from + count) of hop h: the first half of block h under
    // mode added to the second half of block h - 1 under previousMode (none
    // before hop 1). Which modes a read gives tells which blocks it computed:
    // the block in hand keeps the settings it was made with.
    std::vector<StereoFrame> Hop(int32_t h, int32_t previousMode, int32_t mode, int32_t from,
                                 int32_t count) {
        const auto block = Block(h, mode);
        const auto before = h > 0 ? Block(h - 1, previousMode)
                                  : std::vector<StereoFrame>(block.size(), StereoFrame{});
        std::vector<StereoFrame> hop;
        for (int32_t j = from; j < from + count; ++j) {
            hop.push_back(StereoFrame{block[j].left + before[half + j].left,
                                      block[j].right + before[half + j].right});
        }
        return hop;
    }

    test::TempDir dir_;
    AswfStream stream{};
    int32_t half = 0;
};

TEST_F(VocalStageTest, ForwardReadsComputeOneBlockPerHopAndJumpsTwo) {
    Open(2, 44100, 44100);
    stream.vocal.settings.mode = 1;
    EXPECT_TRUE(SameBits(Flat(Hop(0, 1, 1, 10, 10)), Flat(Read(10, 10))));
    stream.vocal.settings.mode = 2;
    // Within the held hop nothing is computed: the old mode still shows.
    EXPECT_TRUE(SameBits(Flat(Hop(0, 1, 1, 20, 10)), Flat(Read(20, 10))));
    // The next hop computes its own block only.
    EXPECT_TRUE(SameBits(Flat(Hop(1, 1, 2, 0, 100)), Flat(Read(half, 100))));
    // A jump computes the block before too.
    stream.vocal.settings.mode = 1;
    EXPECT_TRUE(SameBits(Flat(Hop(5, 1, 1, 7, 300)), Flat(Read(5 * half + 7, 300))));
    stream.vocal.settings.mode = 2;
    EXPECT_TRUE(SameBits(Flat(Hop(5, 1, 1, 0, half)), Flat(Read(5 * half, half))));

    // A reset makes even the held hop start again, with priming.
    stream.vocal.reset = true;
    EXPECT_TRUE(SameBits(Flat(Hop(5, 2, 2, 1, 1)), Flat(Read(5 * half + 1, 1))));
    EXPECT_FALSE(stream.vocal.reset);

    // A count of 0 still computes the hop holding the position.
    Read(9 * half, 0);
    EXPECT_EQ(stream.vocal.exact.cursor.hopIndex, 9);
    stream.vocal.settings.mode = 1;
    EXPECT_TRUE(SameBits(Flat(Hop(9, 2, 2, 0, 5)), Flat(Read(9 * half, 5))));
}

TEST_F(VocalStageTest, SwitchingOffKeepsTheHopAndAResetWhileOffIsConsumed) {
    Open(2, 44100, 44100);
    stream.vocal.settings.mode = 1;
    Read(3 * half, 10);

    stream.vocal.settings.mode = 0;
    EXPECT_TRUE(SameBits(Flat(Source(100, 50)), Flat(Read(100, 50))));
    stream.vocal.settings.mode = 2;
    EXPECT_TRUE(SameBits(Flat(Hop(3, 1, 1, 5, 10)), Flat(Read(3 * half + 5, 10))));  // still held
    EXPECT_TRUE(SameBits(Flat(Hop(4, 1, 2, 0, 10)), Flat(Read(4 * half, 10))));  // its successor

    stream.vocal.settings.mode = 0;
    stream.vocal.reset = true;
    Read(0, 10);
    EXPECT_FALSE(stream.vocal.reset);
    EXPECT_EQ(stream.vocal.exact.cursor.hopIndex, kNoHop);
    stream.vocal.settings.mode = 1;
    EXPECT_TRUE(SameBits(Flat(Hop(4, 1, 1, 0, 10)), Flat(Read(4 * half, 10))));  // primed
}

// Position 2000, 5000 frames, H = 2048: 48 frames of hop 0, 2048 of hops 1
// and 2, 856 of hop 3, without gaps.
TEST_F(VocalStageTest, ARequestSpanningHopsIsFilledHopByHop) {
    Open(2, 44100, 20000);
    stream.vocal.settings.mode = 1;
    const auto spanning = Read(2000, 5000);
    EXPECT_EQ(stream.vocal.exact.cursor.hopIndex, 3);

    stream.vocal.reset = true;
    std::vector<StereoFrame> pieces;
    for (const auto& [position, count] : std::vector<std::pair<int32_t, int32_t>>{
             {2000, 48}, {2048, 2048}, {4096, 2048}, {6144, 856}}) {
        const auto part = Read(position, count);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(SameBits(Flat(pieces), Flat(spanning)));
}

TEST_F(VocalStageTest, MonoStreamsPassThroughInEveryMode) {
    Open(1, 22050, 9000);
    for (int32_t mode : {1, 2, -5}) {
        SCOPED_TRACE(mode);
        stream.vocal.settings.mode = mode;
        EXPECT_TRUE(SameBits(Flat(Source(-1500, 12000)), Flat(Read(-1500, 12000))));
        EXPECT_TRUE(SameBits(Flat(Source(4321, 77)), Flat(Read(4321, 77))));
    }
}

// With no bin in the band, overlap-add restores the source from hop 1 on;
// hop 0 has no block before it and fades in along the squared window.
TEST_F(VocalStageTest, AnEmptyBandRestoresTheSourceAfterAFadeIn) {
    Open(2, 44100, 20000);
    stream.vocal.settings.mode = 1;
    stream.vocal.settings.lowHz = 5000.0;
    stream.vocal.settings.highHz = 5000.0;
    const auto out = Read(0, 16384);
    const auto source = Source(0, 16384);
    std::vector<StereoFrame> faded(source.begin(), source.begin() + half);
    for (int32_t i = 0; i < half; ++i) {
        const double w2 = 0.5 - 0.5 * std::cos(6.283185307179586 * i / stream.vocal.blockSize);
        faded[i] = StereoFrame{source[i].left * w2, source[i].right * w2};
    }
    EXPECT_TRUE(SamplesNear(Flat(faded), Flat({out.begin(), out.begin() + half}), 1e-13));
    EXPECT_TRUE(SamplesNear(Flat({source.begin() + half, source.end()}),
                            Flat({out.begin() + half, out.end()}), 1e-13));
}

// A reset used to mark "no hop" with the number of a real hop (-2), so a
// read in positions -2H ... -H-1 after it served whatever hop was held.
TEST_F(VocalStageTest, AfterAResetNoStaleHopIsServedBeforeTheStart) {
    Open(2, 44100, 30000);
    stream.vocal.settings.mode = 1;
    Read(5 * half, half);
    stream.vocal.reset = true;
    const auto early = Read(-2 * half, half);
    EXPECT_TRUE(SameBits(std::vector<double>(2 * half, 0.0), Flat(early)));
}

// The frames of a forward run, in requests of an odd size starting three
// hops before the file, are the reference: jumps in random order, with and
// without resets, and a reset before every single-frame read at hop
// boundaries, must reproduce them bit for bit. Hop 0 reached from hop -1 is
// the first half of block 0 alone, exactly as when it is reached by a jump.
TEST_F(VocalStageTest, FramesDoNotDependOnTheOrderOfRequests) {
    const int32_t fileFrames = 12000;
    Open(2, 22050, fileFrames);
    for (int32_t mode : {1, 3}) {
        SCOPED_TRACE(mode);
        stream.vocal.settings.mode = mode;
        stream.vocal.reset = true;
        const int32_t start = -3 * half;
        const int32_t length = fileFrames + 2 * stream.vocal.blockSize - start;
        std::vector<StereoFrame> forward;
        for (int32_t pos = start; pos < start + length; pos += 777) {
            const auto part = Read(pos, 777);
            forward.insert(forward.end(), part.begin(), part.end());
        }
        const auto reference = [&](int32_t pos, int32_t count) {
            return std::vector<StereoFrame>(forward.begin() + (pos - start),
                                            forward.begin() + (pos - start + count));
        };

        std::mt19937 random(static_cast<uint32_t>(99 + mode));
        for (int request = 0; request < 60; ++request) {
            const int32_t count = std::uniform_int_distribution<int32_t>(1, 3 * half)(random);
            const int32_t pos =
                std::uniform_int_distribution<int32_t>(start, start + length - count)(random);
            if (request % 4 == 0) stream.vocal.reset = true;
            const auto frames = Read(pos, count);
            ASSERT_TRUE(SameBits(Flat(reference(pos, count)), Flat(frames)))
                << "request " << request << " at " << pos << " for " << count;
        }
        for (int32_t hop = -3; hop <= 4; ++hop) {
            for (int32_t offset : {0, 1, half - 1}) {
                const int32_t pos = hop * half + offset;
                stream.vocal.reset = true;
                ASSERT_TRUE(SameBits(Flat(reference(pos, 1)), Flat(Read(pos, 1)))) << pos;
            }
        }
    }
}

TEST_F(VocalStageTest, PositionsAtTheInt32EndsGiveSilence) {
    Open(2, 8000, 4000);
    stream.vocal.settings.mode = 1;
    EXPECT_TRUE(SameBits(std::vector<double>(400, 0.0), Flat(Read(INT32_MAX - 99, 200))));
    EXPECT_TRUE(SameBits(std::vector<double>(400, 0.0), Flat(Read(INT32_MIN, 200))));
    EXPECT_TRUE(Read(INT32_MAX, -5).empty());
}

}  // namespace
}  // namespace aswf
