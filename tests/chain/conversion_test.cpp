/*
 * Checks how the doubles of a rendered frame become what a host receives: 16-bit codes, 8-bit
 * codes or floats. The first tests give the sample converters single values, and WriteCodes and
 * WriteFloats two-frame arrays that fix the layout in the buffer. The last test joins the path up,
 * sending the same requests through RenderFrames, GetData and GetFloat and comparing the results.
 * Its streams need equal settings and the same requests in the same order, since the stages carry
 * state from one request to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "chain/open.h"
#include "chain/output.h"
#include "chain/render.h"
#include "compare.h"
#include "eq/equaliser.h"
#include "wav_builder.h"

namespace aswf {
namespace {

struct ConversionCase {
    double sample;
    int16_t code16;
    uint8_t code8;
};

// The 16-bit code is the sample times 32767, rounded: 0.5 gives 16383.5, so 16384, and -0.5 gives
// -16384. For 8 bits, 128 is added to the sample times 127 before rounding, so halves go up on
// both sides of silence: 0.5 gives 191.5, so 192, and -0.5 gives 64.5, so 65 and not 64. Likewise
// -1.0039370078740157 lands on 0.5 and still gives 1, while -1.004 falls just below and gives 0.
// NaN becomes silence, 0 or 128.
TEST(Conversion, RoundsHalfAwayFromZeroAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<ConversionCase> cases = {
        {0.0, 0, 128},
        {-0.0, 0, 128},
        {1.0, 32767, 255},
        {-1.0, -32767, 1},
        {0.5, 16384, 192},
        {-0.5, -16384, 65},
        {-1.000015259254738, -32768, 1},
        {-1.0039370078740157, -32768, 1},
        {-1.004, -32768, 0},
        {-1.0078740157480315, -32768, 0},
        {70000.0, 32767, 255},
        {-70000.0, -32768, 0},
        {1e300, 32767, 255},
        {-1e300, -32768, 0},
        {inf, 32767, 255},
        {-inf, -32768, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 128},
        {-std::numeric_limits<double>::quiet_NaN(), 0, 128},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(ConvertSample16(c.sample), c.code16);
        EXPECT_EQ(ConvertSample8(c.sample), c.code8);
    }
}

// The factors are 1/32767 and 1/127. The lowest codes decode to just below -1.0 (-32768/32767 and
// -128/127), so a converter that clamped samples at -1.0 would lose them. ASSERT ends the test at
// the first mismatch instead of reporting thousands.
TEST(Conversion, InvertsTheSourceDecodingForEveryCode) {
    for (int code = -32768; code <= 32767; ++code) {
        ASSERT_EQ(ConvertSample16(code * 3.051850947599719e-05), code);
    }
    for (int byte = 0; byte <= 255; ++byte) {
        ASSERT_EQ(ConvertSample8((byte - 128) * 0.007874015748031496), byte);
    }
}

// Codes go low byte first: -1.0 is -32767, or 0x8001, stored as 01 80.
TEST(Conversion, WritesStereoOrLeftOnlyCodesByteByByte) {
    const StereoFrame frames[2] = {{1.0, -1.0}, {0.5, -0.5}};
    uint8_t stereo16[8];
    WriteCodes(frames, 2, 16, 2, stereo16);
    const uint8_t expected16[8] = {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x40, 0x00, 0xC0};
    EXPECT_EQ(std::vector<uint8_t>(stereo16, stereo16 + 8),
              std::vector<uint8_t>(expected16, expected16 + 8));
    uint8_t mono8[3] = {9, 9, 9};
    // A depth of 24 comes out as 8-bit codes and a channel count of 6 as the left channel alone,
    // so two frames fill two bytes. The last 9 must survive, which shows that nothing is written
    // past them.
    WriteCodes(frames, 2, 24, 6, mono8);
    EXPECT_EQ(std::vector<uint8_t>(mono8, mono8 + 3), (std::vector<uint8_t>{255, 192, 9}));
}

TEST(Conversion, FloatsKeepTheSampleUnclippedButNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const float finf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<double, float>> cases = {
        {0.5, 0.5f},
        {-1.0, -1.0f},
        {4.0, 4.0f},
        {-70000.0, -70000.0f},
        {0.1, 0.1f},
        {1e300, finf},
        {-1e300, -finf},
        {inf, finf},
        {-inf, -finf},
        {std::numeric_limits<double>::quiet_NaN(), 0.0f},
        {-std::numeric_limits<double>::quiet_NaN(), 0.0f},
    };
    for (const auto& [sample, expected] : cases) {
        SCOPED_TRACE(sample);
        // Compared as bits because == would accept -0.0 where NaN has to give +0.0.
        EXPECT_TRUE(test::SameBits(std::vector<float>{expected},
                                   std::vector<float>{ConvertSampleFloat(sample)}));
    }
    // -0.0 keeps its sign: a host may tell it from +0.0.
    EXPECT_TRUE(std::signbit(ConvertSampleFloat(-0.0)));

    const StereoFrame frames[2] = {{1.5, -0.25}, {0.5, -2.0}};
    float stereo[5] = {9, 9, 9, 9, 9};
    WriteFloats(frames, 2, 2, stereo);
    EXPECT_EQ(std::vector<float>(stereo, stereo + 5),
              (std::vector<float>{1.5f, -0.25f, 0.5f, -2.0f, 9.0f}));
    float mono[3] = {9, 9, 9};
    WriteFloats(frames, 2, 6, mono);
    EXPECT_EQ(std::vector<float>(mono, mono + 3), (std::vector<float>{1.5f, 0.5f, 9.0f}));
}

// The two kinds of request convert the very doubles the chain renders: on
// three fresh streams with every stage busy and a boost past full scale,
// the codes are ConvertSample16 of RenderFrames' doubles and the floats
// their ConvertSampleFloat, bit for bit.
TEST(Conversion, CodesAndFloatsComeFromTheSameFrames) {
    test::TempDir dir;
    const std::string path =
        dir.Write("c.wav", test::MakeWav16(22050, 2, test::NoiseCodes16(9000, 2, 31)));
    const double hz[10] = {60, 120, 250, 500, 1000, 2000, 3000, 4000, 6000, 9000};
    const double db[10] = {9, 0, 0, -6, 0, 0, 4, 0, 0, 0};
    const double q[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (const Quality quality : {Quality::kExact, Quality::kHigh}) {
        SCOPED_TRACE(static_cast<int>(quality));
        AswfStream streams[3]{};
        for (AswfStream& stream : streams) {
            ASSERT_EQ(OpenStream(stream, path.c_str()), OpenResult::kOpened);
            stream.quality = quality;
            stream.vocal.settings = VocalSettings{1, 150.0, 9000.0, 0.35};
            stream.stretch.settings.speed = 1.1;
            stream.pitch.settings.ratio = 1.3;
            // Tripling the volume pushes samples past 1.0, where codes saturate and floats do not;
            // beyondFullScale confirms below that this happened.
            stream.output.settings.volume = 3.0;
            SetEqBands(stream, 1, hz, db, q);
        }
        std::vector<int16_t> expectedCodes, codes;
        std::vector<float> expectedFloats, floats;
        bool beyondFullScale = false;
        for (int32_t position = 0; position < 8000; position += 1000) {
            std::vector<StereoFrame> frames(1000);
            RenderFrames(streams[0], position, 1000, frames.data());
            for (const StereoFrame& f : frames) {
                for (const double x : {f.left, f.right}) {
                    expectedCodes.push_back(ConvertSample16(x));
                    expectedFloats.push_back(ConvertSampleFloat(x));
                    beyondFullScale = beyondFullScale || std::fabs(x) > 1.0;
                }
            }
            std::vector<uint8_t> bytes(4000);
            GetData(streams[1], bytes.data(), position, 1000, 16, 2);
            for (size_t i = 0; i < 2000; ++i) {
                // The cast restores the sign: bytes 01 80 join to 32769, which becomes -32767.
                codes.push_back(static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
            }
            std::vector<float> part(2000);
            GetFloat(streams[2], part.data(), position, 1000, 2);
            floats.insert(floats.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(beyondFullScale);
        EXPECT_TRUE(test::SameBits(expectedCodes, codes));
        EXPECT_TRUE(test::SameBits(expectedFloats, floats));
    }
}

}  // namespace
}  // namespace aswf
