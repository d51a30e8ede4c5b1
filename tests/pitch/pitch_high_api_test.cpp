// The high-quality key change through the public header: the promises of
// the exact engine about request cuts, resets and odd positions hold for it
// too.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "aswf.h"
#include "compare.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::StreamHandle;
using aswf::test::TempDir;

constexpr int32_t kRate = 44100;

struct Setting {
    const char* name;
    double speed, pitch;
    bool vocalAndEq;
};

void Apply(AswfHandle h, const Setting& s) {
    EXPECT_EQ(AswfSetQuality(h, ASWF_QUALITY_HIGH), ASWF_OK);
    AswfSetSpeed(h, s.speed);
    EXPECT_EQ(AswfSetPitch(h, s.pitch), ASWF_OK);
    if (s.vocalAndEq) {
        AswfSetVcut(h, 1, 150.0, 14000.0, 0.35);
        const double hz[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
        const double db[10] = {6, 0, -3, 0, 4, 0, 0, -6, 0, 3};
        const double q[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        AswfSetEQPrm(h, 1, hz, db, q);
    }
}

TEST(HighKey, FrontToBackRequestsOfAnySizeMatchOneRequest) {
    TempDir dir;
    const int32_t frames = 3 * kRate;
    const std::string path =
        dir.Write("n.wav", aswf::test::MakeWav16(kRate, 2, aswf::test::NoiseCodes16(frames, 2, 4)));
    const Setting settings[] = {
        {"key up 5 semitones, tempo kept", 0.7491535384383408, 1.3348398541700344, false},
        {"key down 3 semitones, tempo kept", 1.189207115002721, 0.8408964152537145, false},
        {"speed 1: the stretch stage bypassed", 1.0, 0.7, false},
        {"every stage on", 0.9, 1.7, true},
        {"lowest pitch", 2.5, 0.25, false}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        const auto total = static_cast<int32_t>(frames / (setting.speed * setting.pitch));
        StreamHandle whole(path);
        Apply(whole.get(), setting);
        const auto expected = whole.Render16(0, total, 2);
        std::mt19937 random(1223);
        for (int32_t size : {1, 5, 2048, 0}) {
            SCOPED_TRACE(size == 0 ? std::string("random sizes, seed 1223")
                                   : "requests of " + std::to_string(size));
            StreamHandle pieces(path);
            Apply(pieces.get(), setting);
            const auto got = pieces.Render16InPieces(total, size, random, 6000);
            EXPECT_TRUE(aswf::test::SameBits(expected, got));
        }
    }
}

// With the stretch stage bypassed nothing depends on the order of
// requests: pieces rendered in a shuffled order make the one request.
TEST(HighKey, AtSpeedOneRequestsInAnyOrderMatchOneRequest) {
    TempDir dir;
    const std::string path =
        dir.Write("n.wav", aswf::test::MakeWav16(kRate, 2, aswf::test::NoiseCodes16(kRate, 2, 7)));
    for (double pitch : {0.7937005259840998, 1.4983070768766815, 3.0}) {
        SCOPED_TRACE(pitch);
        // The vocal stage is on: its output too depends on the position
        // alone. The equaliser's histories run on whatever the order.
        const Setting setting{"", 1.0, pitch, false};
        StreamHandle whole(path);
        Apply(whole.get(), setting);
        AswfSetVcut(whole.get(), 1, 150.0, 14000.0, 0.35);
        const int32_t total = 20000;
        const auto expected = whole.Render16(0, total, 2);
        std::vector<int32_t> starts;
        for (int32_t at = 0; at < total; at += 1234) starts.push_back(at);
        std::mt19937 random(99);
        std::shuffle(starts.begin(), starts.end(), random);
        StreamHandle pieces(path);
        Apply(pieces.get(), setting);
        AswfSetVcut(pieces.get(), 1, 150.0, 14000.0, 0.35);
        std::vector<int16_t> got(expected.size());
        for (int32_t at : starts) {
            const int32_t n = std::min(1234, total - at);
            const auto part = pieces.Render16(at, n, 2);
            std::copy(part.begin(), part.end(), got.begin() + 2 * at);
        }
        EXPECT_TRUE(aswf::test::SameBits(expected, got));
    }
}

TEST(HighKey, AfterAResetARequestIsThatOfAFreshHandle) {
    TempDir dir;
    const std::string path = dir.Write(
        "n.wav", aswf::test::MakeWav16(kRate, 2, aswf::test::NoiseCodes16(2 * kRate, 2, 5)));
    const Setting setting{"key up 2 semitones", 0.8908987181403393, 1.122462048309373, true};
    StreamHandle fresh(path);
    Apply(fresh.get(), setting);
    const auto expected = fresh.Render16(30000, 5000, 2);
    StreamHandle played(path);
    Apply(played.get(), setting);
    played.Render16(0, 20000, 2);
    played.Render16(50000, 3000, 2);
    AswfClrSts(played.get());
    EXPECT_TRUE(aswf::test::SameBits(expected, played.Render16(30000, 5000, 2)));
}

TEST(HighKey, FarPositionsAndOddSettingsRenderWithoutFault) {
    TempDir dir;
    const std::string path =
        dir.Write("n.wav", aswf::test::MakeWav16(8000, 2, aswf::test::NoiseCodes16(8000, 2, 6)));
    const double speeds[] = {1.0, 0.0, -1.5, 1e300, std::numeric_limits<double>::quiet_NaN()};
    for (double pitch : {0.25, 0.9, 4.0}) {
        for (double speed : speeds) {
            SCOPED_TRACE(::testing::Message() << "pitch " << pitch << ", speed " << speed);
            StreamHandle stream(path);
            Apply(stream.get(), {"", speed, pitch, false});
            for (int32_t position : {INT_MIN, INT_MIN + 5, -3000, 0, INT_MAX - 100, INT_MAX}) {
                // Without it, the stretch stage would fade the jump out of
                // the last block's sound.
                AswfClrSts(stream.get());
                const auto codes = stream.Render16(position, 300, 2);
                // Speed 0 plays the first frames everywhere; any other speed
                // leaves nothing of the file this far out.
                if (speed != 0.0 && (position < -1000000 || position > 1000000)) {
                    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int16_t c) {
                        return c == 0;
                    })) << position;
                }
            }
            EXPECT_EQ(stream.Render16(100, 0, 2).size(), 0U);
            stream.Render16(100, -7, 2);
        }
    }
}

}  // namespace
