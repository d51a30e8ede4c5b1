// The high-quality engine's block scheduler: blocks of four times the exact
// length at a hop of a quarter block, which blocks a read computes, the
// start with no fade-in, resets and settings, and mono.
#include "vocal/vocal_high.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chain/open.h"
#include "compare.h"
#include "frames.h"
#include "vocal/vocal_stage.h"
#include "wav_builder.h"

namespace aswf {
namespace {

using test::Flat;
using test::SameBits;
using test::SamplesNear;

// A stream over a 64-bit float file at 8 kHz: exact blocks of 1024, so the
// high engine's blocks are 4096 frames at a hop of 1024.
class VocalHighTest : public testing::Test {
protected:
    static constexpr int32_t kRate = 8000;
    static constexpr int32_t kHop = 1024;

    void Open(uint16_t channels, int32_t frames) {
        const auto samples =
            channels == 2 ? test::CentredMix(kRate, frames) : test::Noise(frames, 1, 0.5, 31);
        const std::string path =
            dir_.Write("v.wav", test::MakeWav({3, channels, kRate, 64}, samples));
        stream = AswfStream{};
        ASSERT_EQ(OpenStream(stream, path.c_str()), OpenResult::kOpened);
        stream.quality = Quality::kHigh;
        stream.vocal.settings.mode = 1;
        ASSERT_EQ(stream.vocal.high.blockSize, 4 * kHop);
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

    uint64_t Blocks() const { return stream.vocal.high.blocks; }

    test::TempDir dir_;
    AswfStream stream{};
};

TEST_F(VocalHighTest, ForwardReadsComputeOneBlockPerHopAndJumpsFour) {
    Open(2, 40000);
    Read(10, 10);
    EXPECT_EQ(Blocks(), 4u);  // blocks -3 ... 0 make hop 0
    Read(500, 100);
    EXPECT_EQ(Blocks(), 4u);
    Read(kHop, 10);
    EXPECT_EQ(Blocks(), 5u);
    const auto jumped = Read(7 * kHop + 3, 900);
    EXPECT_EQ(Blocks(), 9u);  // blocks 4 ... 7
    EXPECT_EQ(stream.vocal.high.cursor.hopIndex, 7);

    // The same frames as a run through every hop, bit for bit.
    stream.vocal.reset = true;
    std::vector<StereoFrame> run;
    for (int32_t hop = 0; hop < 8; ++hop) {
        const auto part = Read(hop * kHop, kHop);
        run.insert(run.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Blocks(), 9u + 4u + 7u);
    EXPECT_TRUE(
        SameBits(Flat({run.begin() + 7 * kHop + 3, run.begin() + 7 * kHop + 903}), Flat(jumped)));
}

TEST_F(VocalHighTest, RandomRequestsGiveTheFramesOfOneRequest) {
    Open(2, 30000);
    const int32_t first = -5000, length = 38000;
    const auto whole = Read(first, length);
    std::mt19937 random(5);
    for (int32_t request = 0; request < 60; ++request) {
        const int32_t count = std::uniform_int_distribution<int32_t>(0, 5000)(random);
        const int32_t pos =
            std::uniform_int_distribution<int32_t>(first, first + length - count)(random);
        if (request % 7 == 0) stream.vocal.reset = true;
        const auto part = Read(pos, count);
        const size_t at = static_cast<size_t>(pos - first);
        ASSERT_TRUE(SameBits(Flat({whole.begin() + at, whole.begin() + at + count}), Flat(part)))
            << "request " << request << " (seed 5) at " << pos << " for " << count;
    }
}

// Blocks that begin before the file read its silence, so with no bin in the
// band the source comes back from frame 0 on: no fade-in.
TEST_F(VocalHighTest, AnEmptyBandRestoresTheSourceFromTheFirstFrame) {
    Open(2, 20000);
    stream.vocal.settings.lowHz = 3000.0;
    stream.vocal.settings.highHz = 3000.0;
    EXPECT_TRUE(SamplesNear(Flat(Source(-3000, 26000)), Flat(Read(-3000, 26000)), 1e-15));
}

TEST_F(VocalHighTest, ASettingTakesEffectAtTheNextBlockAndAResetStartsAfresh) {
    Open(2, 30000);
    const auto cancelled = Read(5 * kHop, kHop);
    stream.vocal.settings.mode = 2;
    EXPECT_TRUE(SameBits(Flat(cancelled), Flat(Read(5 * kHop, kHop))))
        << "the hop in hand keeps the settings it was made with";
    const uint64_t before = Blocks();
    const auto mixed = Read(6 * kHop, kHop);
    EXPECT_EQ(Blocks(), before + 1);

    stream.vocal.reset = true;
    const auto extracted = Read(6 * kHop, kHop);
    EXPECT_EQ(Blocks(), before + 5);
    EXPECT_FALSE(stream.vocal.reset);
    // Three blocks made under cancel and one under extract are neither.
    EXPECT_FALSE(SameBits(Flat(mixed), Flat(extracted)));
    stream.vocal.settings.mode = 1;
    stream.vocal.reset = true;
    EXPECT_FALSE(SameBits(Flat(mixed), Flat(Read(6 * kHop, kHop))));
}

TEST_F(VocalHighTest, MonoStreamsPassThroughInEveryMode) {
    Open(1, 9000);
    for (int32_t mode : {1, 2, -5}) {
        SCOPED_TRACE(mode);
        stream.vocal.settings.mode = mode;
        EXPECT_TRUE(SameBits(Flat(Source(-1500, 12000)), Flat(Read(-1500, 12000))));
    }
    EXPECT_EQ(Blocks(), 0u);
}

}  // namespace
}  // namespace aswf
