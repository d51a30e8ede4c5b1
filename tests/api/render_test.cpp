// Render requests at neutral settings and the output conversion, through the
// public header only.
#include <gtest/gtest.h>

#include <limits>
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

// Keeps the even elements of left/right pairs: {1, 2, 3, 4} gives {1, 3}. The input must be
// stereo.
std::vector<int16_t> LeftOf(const std::vector<int16_t>& interleaved) {
    std::vector<int16_t> left;
    for (size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
    return left;
}

// Decoding to double and converting back must give each code again, bit for bit, at both sample
// sizes and channel counts.
TEST(Render, NeutralSettingsReturnTheFileItself) {
    TempDir dir;
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
        SCOPED_TRACE(channels);
        const auto codes = aswf::test::NoiseCodes16(3000, channels, 11);
        StreamHandle stream(dir.Write("n.wav", aswf::test::MakeWav16(44100, channels, codes)));
        ASSERT_EQ(stream.result(), ASWF_OK);
        EXPECT_TRUE(SameBits(codes, stream.Render16(0, 3000, channels)));

        const aswf::test::WavFormat format8{1, channels, 22050, 8};
        const auto signal = aswf::test::Noise(3000, channels, 1.0, 12);
        // The expected bytes are the signal as encoded for the file, not the signal itself, so the
        // loss from rounding to 8 bits is already in them.
        const auto bytes = aswf::test::EncodeSamples(format8, signal);
        StreamHandle stream8(dir.Write("n8.wav", aswf::test::MakeWav(format8, signal)));
        EXPECT_TRUE(SameBits(bytes, stream8.Render8(0, 3000, channels)));
    }
}

TEST(Render, ChannelLayoutOfTheOutput) {
    TempDir dir;
    const auto monoCodes = aswf::test::NoiseCodes16(100, 1, 13);
    StreamHandle mono(dir.Write("m.wav", aswf::test::MakeWav16(8000, 1, monoCodes)));
    const auto stereoOut = mono.Render16(0, 100, 2);
    // A mono source fills only the left channel; it is not copied to the right, which gets the
    // silence code: 0 in 16 bits, 128 in 8.
    for (size_t i = 0; i < 100; ++i) {
        ASSERT_EQ(stereoOut[2 * i], monoCodes[i]) << i;
        ASSERT_EQ(stereoOut[2 * i + 1], 0) << i;
    }
    const auto stereoOut8 = mono.Render8(0, 100, 2);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(stereoOut8[2 * i + 1], 128) << i;

    const auto stereoCodes = aswf::test::NoiseCodes16(100, 2, 14);
    StreamHandle stereo(dir.Write("s.wav", aswf::test::MakeWav16(8000, 2, stereoCodes)));
    // Only a channel count of 2 gives stereo. Any of these gives one code per frame, the left one,
    // without mixing in the right.
    for (int32_t channels : {1, 0, 6}) {
        SCOPED_TRACE(channels);
        EXPECT_EQ(stereo.Render16(0, 100, channels), LeftOf(stereoCodes));
    }
    // Likewise, these bit depths all give 8-bit codes, so 200 bytes hold the 100 stereo frames
    // even when 24 is asked for.
    for (int32_t bits : {8, 24, 0}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> codes(200);
        AswfGetData(stereo.get(), codes.data(), 0, 100, bits, 2);
        EXPECT_EQ(codes, stereo.Render8(0, 100, 2));
    }
}

TEST(Render, EmptyAndNegativeCountsWriteNothing) {
    TempDir dir;
    StreamHandle stream(
        dir.Write("e.wav", aswf::test::MakeWav16(8000, 2, aswf::test::NoiseCodes16(10, 2, 15))));
    // The filler 77 must survive all three calls. INT32_MIN is the hardest count, as it has no
    // positive counterpart in 32 bits.
    std::vector<int16_t> codes(8, 77);
    EXPECT_EQ(AswfGetData(stream.get(), codes.data(), 0, 0, 16, 2), 0);
    EXPECT_EQ(AswfGetData(stream.get(), codes.data(), 0, -5, 16, 2), 0);
    EXPECT_EQ(AswfGetData(stream.get(), codes.data(), 0, INT32_MIN, 8, 1), 0);
    EXPECT_EQ(codes, std::vector<int16_t>(8, 77));
}

TEST(Render, VolumeScalesAndTheConversionSaturates) {
    TempDir dir;
    StreamHandle full(
        dir.Write("f.wav", aswf::test::MakeWav16(8000, 2, {32767, -32768, 16384, -100})));
    AswfSetVolume(full.get(), 0.0);
    EXPECT_EQ(full.Render16(0, 2, 2), (std::vector<int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(full.Render8(0, 2, 2), (std::vector<uint8_t>{128, 128, 128, 128}));
    // Doubling gives 65534, -65536, 32768 and -200. The first three are out of range and stop at
    // the nearest end, 16384 missing it by just one; only -100 is truly doubled.
    AswfSetVolume(full.get(), 2.0);
    EXPECT_EQ(full.Render16(0, 2, 2), (std::vector<int16_t>{32767, -32768, 32767, -200}));

    // Mono: only the left member is scaled; the right stays silent.
    StreamHandle mono(dir.Write("m.wav", aswf::test::MakeWav16(8000, 1, {1000, -1000})));
    AswfSetVolume(mono.get(), 0.5);
    EXPECT_EQ(mono.Render16(0, 2, 2), (std::vector<int16_t>{500, 0, -500, 0}));
}

TEST(Render, HugeAndNonNumericSamplesGiveSaturatedOrSilentCodes) {
    TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Tag 3 is IEEE float, whose samples can lie far beyond full scale or be no number at all;
    // integer files can't carry such values.
    const aswf::test::WavFormat format{3, 2, 8000, 64};
    StreamHandle stream(
        dir.Write("h.wav", aswf::test::MakeWav(format, {70000.0, -70000.0, nan, inf})));
    EXPECT_EQ(stream.Render16(0, 2, 2), (std::vector<int16_t>{32767, -32768, 0, 32767}));
    EXPECT_EQ(stream.Render8(0, 2, 2), (std::vector<uint8_t>{255, 0, 128, 255}));
    // A NaN volume turns each product into NaN, so even the samples that saturated above now come
    // out as silence.
    AswfSetVolume(stream.get(), nan);
    EXPECT_EQ(stream.Render16(0, 2, 2), (std::vector<int16_t>{0, 0, 0, 0}));
}

// A long render is the whole stretch of the file, not the first ten seconds
// followed by silence.
TEST(Render, LongRequestsReturnEveryFrame) {
    TempDir dir;
    const int32_t rate = 8000;
    const auto codes = aswf::test::NoiseCodes16(30 * rate, 1, 16);
    StreamHandle stream(dir.Write("long.wav", aswf::test::MakeWav16(rate, 1, codes)));
    EXPECT_TRUE(SameBits(codes, stream.Render16(0, 30 * rate, 1)));

    std::vector<int16_t> pieces;
    // 240000 frames take 59 requests of 4096, which reach frame 241664. The last one runs 1664
    // frames past the end of the file, and the resize below drops that tail before the comparison.
    for (int32_t pos = 0; pos < 30 * rate; pos += 4096) {
        const auto part = stream.Render16(pos, 4096, 1);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    pieces.resize(codes.size());
    EXPECT_TRUE(SameBits(codes, pieces));
}

TEST(Render, PositionsAtTheInt32EndsRenderSilence) {
    TempDir dir;
    const auto codes = aswf::test::NoiseCodes16(100, 2, 17);
    StreamHandle stream(dir.Write("x.wav", aswf::test::MakeWav16(8000, 2, codes)));
    // This request ends beyond INT32_MAX, so an end position computed in 32 bits would overflow.
    EXPECT_EQ(stream.Render16(INT32_MAX - 10, 100, 2), std::vector<int16_t>(200, 0));
    EXPECT_EQ(stream.Render16(INT32_MIN, 100, 2), std::vector<int16_t>(200, 0));
    // Straddling position 0 from below.
    const auto straddle = stream.Render16(-50, 100, 2);
    // Frames -50 to -1 make 100 silent codes, and the file's frames 0 to 49 the other 100. Nothing
    // is shifted to start at the first real frame.
    EXPECT_EQ(std::vector<int16_t>(straddle.begin(), straddle.begin() + 100),
              std::vector<int16_t>(100, 0));
    EXPECT_EQ(std::vector<int16_t>(straddle.begin() + 100, straddle.end()),
              std::vector<int16_t>(codes.begin(), codes.begin() + 100));
}

}  // namespace
