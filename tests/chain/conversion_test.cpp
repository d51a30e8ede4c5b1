#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "chain/output.h"

namespace aswf {
namespace {

struct ConversionCase {
    double sample;
    int16_t code16;
    uint8_t code8;
};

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

TEST(Conversion, InvertsTheSourceDecodingForEveryCode) {
    for (int code = -32768; code <= 32767; ++code) {
        ASSERT_EQ(ConvertSample16(code * 3.051850947599719e-05), code);
    }
    for (int byte = 0; byte <= 255; ++byte) {
        ASSERT_EQ(ConvertSample8((byte - 128) * 0.007874015748031496), byte);
    }
}

TEST(Conversion, WritesStereoOrLeftOnlyCodesByteByByte) {
    const StereoFrame frames[2] = {{1.0, -1.0}, {0.5, -0.5}};
    uint8_t stereo16[8];
    WriteCodes(frames, 2, 16, 2, stereo16);
    const uint8_t expected16[8] = {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x40, 0x00, 0xC0};
    EXPECT_EQ(std::vector<uint8_t>(stereo16, stereo16 + 8),
              std::vector<uint8_t>(expected16, expected16 + 8));
    uint8_t mono8[3] = {9, 9, 9};
    WriteCodes(frames, 2, 24, 6, mono8);
    EXPECT_EQ(std::vector<uint8_t>(mono8, mono8 + 3), (std::vector<uint8_t>{255, 192, 9}));
}

}  // namespace
}  // namespace aswf
