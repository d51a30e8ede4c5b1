// AswfGetFloat through the public header: the frames AswfGetData converts,
// unclipped, with AswfGetData's layout, positions and silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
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

// Checks the result code and returns the samples, interleaved for two channels. For any other
// channel value the buffer has one float per frame, so a test that passes 0 or 6 relies on the
// call writing no more than that.
std::vector<float> RenderFloat(AswfHandle h, int32_t position, int32_t count, int32_t channels) {
    // The fill of -7 marks samples the call leaves unwritten: they fail the comparison instead of
    // passing as silence.
    std::vector<float> out(static_cast<size_t>(count) * (channels == 2 ? 2 : 1), -7.0f);
    EXPECT_EQ(AswfGetFloat(h, out.data(), position, count, channels), ASWF_OK);
    return out;
}

// Scales by 32767, rounds halves away from zero and only then clamps, so the cast stays in range:
// 0.5 gives 16383.5 and so 16384, 1.5 gives 49150.5 and so 32767.
int16_t CodeOf(float x) {
    const double v = std::round(static_cast<double>(x) * 32767.0);
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, v)));
}

TEST(Float, NeutralRenderOfA16BitFileRoundsBackToItsCodes) {
    TempDir dir;
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
        SCOPED_TRACE(channels);
        auto codes = aswf::test::NoiseCodes16(3000, channels, 41);
        // Both ends of the code range. -32768 becomes a float just below -1, so a clip at -1 would
        // show here as -32767.
        codes[0] = 32767;
        codes[1] = -32768;
        StreamHandle stream(dir.Write("n.wav", aswf::test::MakeWav16(44100, channels, codes)));
        const auto floats = RenderFloat(stream.get(), 0, 3000, channels);
        std::vector<int16_t> back;
        for (float x : floats) back.push_back(CodeOf(x));
        EXPECT_TRUE(SameBits(codes, back));
        EXPECT_TRUE(SameBits(stream.Render16(0, 3000, channels), back));
    }
}

// Settings that reach every stage and push samples past full scale. The
// floats then agree with the codes: where a code saturates, its float is
// beyond full scale; elsewhere the float rounds to the code, or to a
// neighbour where the double lay next to a rounding edge.
TEST(Float, FloatsAreTheCodesUnclipped) {
    TempDir dir;
    const std::string path =
        dir.Write("b.wav", aswf::test::MakeWav(aswf::test::WavFormat{1, 2, 44100, 16},
                                               aswf::test::CentredMix(44100, 20000)));
    const double hz[10] = {60, 120, 250, 500, 1000, 2000, 4000, 8000, 12000, 16000};
    const double db[10] = {12, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    const double q[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int32_t quality : {ASWF_QUALITY_EXACT, ASWF_QUALITY_HIGH}) {
        SCOPED_TRACE(quality);
        const auto open = [&] {
            auto s = std::make_unique<StreamHandle>(path);
            AswfSetQuality(s->get(), quality);
            AswfSetVcut(s->get(), 1, 150.0, 14000.0, ASWF_DEFAULT_PHASE_LIMIT);
            AswfSetSpeed(s->get(), 0.9);
            AswfSetPitch(s->get(), 1.2);
            AswfSetEQPrm(s->get(), 1, hz, db, q);
            AswfSetVolume(s->get(), 4.0);
            return s;
        };
        // Each render opens its own handle, so both start from the same state. The temporary lives
        // until the call returns, which keeps the handle open for it.
        const auto floats = RenderFloat(open()->get(), 0, 18000, 2);
        const auto codes = open()->Render16(0, 18000, 2);
        size_t beyond = 0, near = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            const float x = floats[i];
            // 32767.5 is where rounding first leaves the largest code. On the negative side the
            // same magnitude rounds to -32768, the code a saturated sample has there.
            if (std::fabs(x) * 32767.0f >= 32767.5f) {
                ++beyond;
                ASSERT_EQ(codes[i], x > 0 ? 32767 : -32768) << i;
            } else {
                ASSERT_LE(std::abs(CodeOf(x) - codes[i]), 1) << i;
                near += CodeOf(x) != codes[i];
            }
        }
        // Keeps the loop from passing for want of cases: of 36000 samples more than 1800 must be
        // beyond full scale, and fewer than 36 may differ by a code.
        EXPECT_GT(beyond, codes.size() / 20);
        EXPECT_LT(near, codes.size() / 1000);
    }
}

TEST(Float, PiecesGiveTheFloatsOfOneRequest) {
    TempDir dir;
    const std::string path =
        dir.Write("p.wav", aswf::test::MakeWav16(22050, 2, aswf::test::NoiseCodes16(30000, 2, 42)));
    const auto open = [&] {
        auto s = std::make_unique<StreamHandle>(path);
        AswfSetSpeed(s->get(), 1.3);
        AswfSetPitch(s->get(), 0.8);
        AswfSetVolume(s->get(), 2.5);
        return s;
    };
    // Both references come from one request on a fresh handle. Their index 0 is output frame -500,
    // so the pieces also cross the start of the file.
    const auto whole = RenderFloat(open()->get(), -500, 25000, 2);
    const auto wholeCodes = open()->Render16(-500, 25000, 2);
    // Every third piece asks for codes: a request of either kind carries
    // the chain on from the last one.
    const auto stream = open();
    std::vector<float> floats, expectedFloats;
    std::vector<int16_t> codes, expectedCodes;
    // Five sizes against a turn of three put different sizes on the code requests. The run takes
    // 12 pieces, and those read as codes have 333, 1, 7000 and 2105 frames, the last being 4096
    // cut to what remains.
    const int32_t sizes[] = {1, 4096, 333, 7000, 17};
    for (int32_t done = 0, k = 0; done < 25000; ++k) {
        const int32_t n = std::min(sizes[k % 5], 25000 - done);
        if (k % 3 == 2) {
            const auto part = stream->Render16(-500 + done, n, 2);
            codes.insert(codes.end(), part.begin(), part.end());
            // Offsets count samples, two per frame, and start from done rather than from the
            // output position, which is 500 lower.
            expectedCodes.insert(expectedCodes.end(), wholeCodes.begin() + 2 * done,
                                 wholeCodes.begin() + 2 * (done + n));
        } else {
            const auto part = RenderFloat(stream->get(), -500 + done, n, 2);
            floats.insert(floats.end(), part.begin(), part.end());
            expectedFloats.insert(expectedFloats.end(), whole.begin() + 2 * done,
                                  whole.begin() + 2 * (done + n));
        }
        done += n;
    }
    // The pieces of each kind are joined in order, so a state lost at a switch between floats and
    // codes shows in whichever kind follows it.
    EXPECT_TRUE(SameBits(expectedFloats, floats));
    EXPECT_TRUE(SameBits(expectedCodes, codes));
}

TEST(Float, ChannelLayoutOfTheOutput) {
    TempDir dir;
    StreamHandle mono(dir.Write("m.wav", aswf::test::MakeWav16(8000, 1, {16384, -8192})));
    // The factor is 1/32767, so a is about 0.500015 and b about -0.250008.
    const float a = 16384 * 3.051850947599719e-05f, b = -8192 * 3.051850947599719e-05f;
    // A mono file asked for in two channels fills the left one and leaves the right at zero, not a
    // copy.
    EXPECT_TRUE(SameBits(RenderFloat(mono.get(), 0, 2, 2), (std::vector<float>{a, 0, b, 0})));
    StreamHandle stereo(dir.Write("s.wav", aswf::test::MakeWav16(8000, 2, {16384, 1, -8192, 2})));
    for (int32_t channels : {1, 0, 6}) {
        SCOPED_TRACE(channels);
        // Any channel value but 2 gives the left channel alone. The right samples 1 and 2 are
        // small but would change the bits if they were mixed in.
        EXPECT_TRUE(
            SameBits(RenderFloat(stereo.get(), 0, 2, channels), (std::vector<float>{a, b})));
    }
}

TEST(Float, SilenceAndRequestsThatWriteNothing) {
    TempDir dir;
    StreamHandle failed(dir.Path("missing.wav"));
    ASSERT_EQ(failed.result(), ASWF_ERR_OPEN);
    // A null handle and one whose file did not open still answer ASWF_OK and write silence over
    // the whole buffer.
    for (AswfHandle h : {static_cast<AswfHandle>(nullptr), failed.get()}) {
        EXPECT_EQ(RenderFloat(h, 0, 50, 2), std::vector<float>(100, 0.0f));
        EXPECT_EQ(RenderFloat(h, 0, 50, 1), std::vector<float>(50, 0.0f));
    }

    StreamHandle stream(
        dir.Write("e.wav", aswf::test::MakeWav16(8000, 2, aswf::test::NoiseCodes16(10, 2, 43))));
    EXPECT_EQ(RenderFloat(stream.get(), -100, 50, 2), std::vector<float>(100, 0.0f));
    // Position plus count exceeds the int32 range here, so a sum that wrapped to a negative
    // position would be caught if it brought back sound or left samples unwritten.
    EXPECT_EQ(RenderFloat(stream.get(), INT32_MAX - 10, 50, 2), std::vector<float>(100, 0.0f));
    for (AswfHandle h : {stream.get(), failed.get(), static_cast<AswfHandle>(nullptr)}) {
        std::vector<float> guard(8, 77.0f);
        for (int32_t count : {0, -5, INT32_MIN}) {
            EXPECT_EQ(AswfGetFloat(h, guard.data(), 0, count, 2), ASWF_OK);
        }
        // A count of zero or less must leave the buffer as it was, on a good handle as on a failed
        // or null one.
        EXPECT_EQ(guard, std::vector<float>(8, 77.0f));
        EXPECT_EQ(AswfGetFloat(h, nullptr, 0, 100, 2), ASWF_OK);
    }
}

TEST(Float, NaNGivesZeroAndInfinitiesAndHugeValuesStay) {
    TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float finf = std::numeric_limits<float>::infinity();
    const aswf::test::WavFormat format{3, 2, 8000, 64};
    StreamHandle stream(
        dir.Write("h.wav", aswf::test::MakeWav(format, {70000.0, -1e300, nan, inf})));
    // 70000 fits a float exactly, while -1e300 is out of its range and becomes minus infinity. The
    // NaN gives zero without touching the infinity beside it in the same frame.
    EXPECT_TRUE(SameBits(RenderFloat(stream.get(), 0, 2, 2),
                         (std::vector<float>{70000.0f, -finf, 0.0f, finf})));
}

}  // namespace
