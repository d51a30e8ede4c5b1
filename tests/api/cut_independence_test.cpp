// A render front to back gives the same codes however the host cuts it into
// requests: one request against pieces of a few fixed sizes and of random
// sizes, on both engines. The cases are those where the cut used to show:
// above pitch 2 the pitch stage's next request starts a frame or two past
// where the last one stopped, and below zero the stretched positions' base
// frames once came out one too high.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "aswf.h"
#include "compare.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::SameBits;
using aswf::test::StreamHandle;
using aswf::test::TempDir;

constexpr double kTwoPi = 6.283185307179586;
constexpr uint32_t kSeed = 20270102;

// Stereo: a sine in each channel with 4 ms noise bursts every quarter of a
// second, so that the high engine has attacks to place its zones at.
std::vector<double> SineWithBursts(int32_t rate, int32_t frames) {
    std::vector<double> samples = aswf::test::Sine(rate, frames, 2, 330.0, 523.0, 0.4);
    const std::vector<double> noise = aswf::test::Noise(frames, 2, 0.5, 9);
    const int32_t burst = std::max(1, rate / 250);
    for (int32_t i = 0; i < frames; ++i) {
        if (i % std::max(1, rate / 4) >= burst) continue;
        for (size_t c = 0; c < 2; ++c) {
            const size_t k = static_cast<size_t>(i) * 2 + c;
            samples[k] += noise[k];
        }
    }
    return samples;
}

// Output frames [start, start + total) in stereo, in requests of size frames
// or, for size 0, of random sizes from 1 to 3000.
std::vector<int16_t> RenderInPieces(const StreamHandle& stream, int32_t start, int32_t total,
                                    int32_t size, std::mt19937& random) {
    std::vector<int16_t> codes;
    for (int32_t done = 0; done < total;) {
        int32_t n = size != 0 ? size : std::uniform_int_distribution<int32_t>(1, 3000)(random);
        n = std::min(n, total - done);
        const auto part = stream.Render16(start + done, n, 2);
        codes.insert(codes.end(), part.begin(), part.end());
        done += n;
    }
    return codes;
}

struct Keys {
    double speed;
    double pitch;
};

class CutIndependence : public ::testing::Test {
protected:
    // Each case on a fresh handle, so that only the cut differs.
    void ExpectCutFree(const std::string& path, int32_t quality, const Keys& keys, int32_t start,
                       int32_t total, const std::vector<int32_t>& sizes) {
        const auto open = [&] {
            auto stream = std::make_unique<StreamHandle>(path);
            EXPECT_EQ(stream->result(), ASWF_OK);
            EXPECT_EQ(AswfSetQuality(stream->get(), quality), ASWF_OK);
            EXPECT_EQ(AswfSetSpeed(stream->get(), keys.speed), ASWF_OK);
            EXPECT_EQ(AswfSetPitch(stream->get(), keys.pitch), ASWF_OK);
            return stream;
        };
        const std::vector<int16_t> whole = open()->Render16(start, total, 2);
        for (const int32_t size : sizes) {
            std::mt19937 random(kSeed);
            const auto stream = open();
            EXPECT_TRUE(SameBits(whole, RenderInPieces(*stream, start, total, size, random)))
                << (quality == ASWF_QUALITY_HIGH ? "high" : "exact") << " engine, speed "
                << keys.speed << ", pitch " << keys.pitch << ", from " << start << ", pieces of "
                << (size != 0 ? std::to_string(size)
                              : "random sizes, seed " + std::to_string(kSeed));
        }
    }

    TempDir dir_;
};

constexpr int32_t kEngines[] = {ASWF_QUALITY_EXACT, ASWF_QUALITY_HIGH};

TEST_F(CutIndependence, FrontToBackAbovePitchTwo) {
    const std::string path =
        dir_.Write("in.wav", aswf::test::MakeWav({1, 2, 44100, 16}, SineWithBursts(44100, 88200)));
    // The first pair over 60000 frames in every cut; the others in fewer,
    // over fewer frames.
    for (const int32_t quality : kEngines) {
        ExpectCutFree(path, quality, {0.5, 2.7}, 0, 60000, {1, 2, 3, 5, 7, 441, 0});
        for (const Keys keys : {Keys{0.08, 3.95}, Keys{1.3, 2.3}, Keys{0.7, 3.3}, Keys{2.0, 3.7},
                                Keys{0.3, 2.1}, Keys{0.9, 4.0}, Keys{2.4, 2.05}}) {
            ExpectCutFree(path, quality, keys, 0, 20000, {1, 7, 441, 0});
        }
    }
}

// At 100 frames a second a block is a few frames long (16 at pitch 4), so
// that the skip of two frames often passes a block's end.
TEST_F(CutIndependence, FrontToBackAbovePitchTwoWithBlocksOfAFewFrames) {
    const std::string path =
        dir_.Write("slow.wav", aswf::test::MakeWav({1, 2, 100, 16}, SineWithBursts(100, 3000)));
    for (const int32_t quality : kEngines) {
        for (const Keys keys : {Keys{0.5, 4.0}, Keys{0.7, 2.6}, Keys{1.9, 3.1}}) {
            ExpectCutFree(path, quality, keys, 0, 600, {1, 2, 3, 7, 0});
        }
    }
}

// Below zero with a falling speed the stretched positions read the file
// backwards from its start, so there is sound to interpolate.
TEST_F(CutIndependence, NegativePositions) {
    const std::string path =
        dir_.Write("in.wav", aswf::test::MakeWav({1, 2, 44100, 16}, SineWithBursts(44100, 88200)));
    for (const int32_t quality : kEngines) {
        ExpectCutFree(path, quality, {-1.0, 0.5}, -80000, 80000, {1, 7, 441, 0});
        for (const Keys keys : {Keys{-0.7, 1.1}, Keys{-1.0, 0.25}, Keys{-2.0, 0.8}, Keys{-1.0, 1.5},
                                Keys{-0.5, 2.7}, Keys{-1.0, 4.0}}) {
            // Across zero too: the base frames meet the positive ones there.
            ExpectCutFree(path, quality, keys, -15000, 20000, {1, 7, 441, 0});
        }
    }
}

// A host that skips ahead by less than a block gets the frames one long
// request would have given there: the skipped blocks are built in between.
TEST_F(CutIndependence, ShortSkipAheadKeepsTheGrid) {
    const std::string path =
        dir_.Write("in.wav", aswf::test::MakeWav({1, 2, 44100, 16}, SineWithBursts(44100, 88200)));
    for (const int32_t quality : kEngines) {
        for (const Keys keys : {Keys{0.5, 1.0}, Keys{0.8, 1.3}, Keys{1.2, 2.7}}) {
            for (const int32_t skip : {1, 100, 700}) {
                StreamHandle whole(path);
                StreamHandle skipping(path);
                for (const StreamHandle* s : {&whole, &skipping}) {
                    ASSERT_EQ(AswfSetQuality(s->get(), quality), ASWF_OK);
                    ASSERT_EQ(AswfSetSpeed(s->get(), keys.speed), ASWF_OK);
                    ASSERT_EQ(AswfSetPitch(s->get(), keys.pitch), ASWF_OK);
                }
                const auto expected = whole.Render16(0, 20000, 2);
                skipping.Render16(0, 10000, 2);
                const auto after = skipping.Render16(10000 + skip, 10000 - skip, 2);
                const std::vector<int16_t> tail(expected.begin() + 2 * (10000 + skip),
                                                expected.end());
                EXPECT_TRUE(SameBits(tail, after))
                    << (quality == ASWF_QUALITY_HIGH ? "high" : "exact") << " engine, speed "
                    << keys.speed << ", pitch " << keys.pitch << ", skip of " << skip;
            }
        }
    }
}

}  // namespace
