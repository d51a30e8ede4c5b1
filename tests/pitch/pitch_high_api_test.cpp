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

// What is served after a jump back or a change of key depends on the
// positions and the settings, not on how the play before it was cut: the
// history the stage keeps is the same after any cuts. The first three
// cases are plays a cut-differential search found to differ; the jumps land
// within the kept history, across its start and well before it.
TEST(HighKey, AJumpOrAKeyChangeAfterDifferentlyCutPlaysGivesTheSameCodes) {
    struct Case {
        const char* name;
        int32_t rate;
        uint16_t channels;
        double speed, pitch, newPitch;
        bool vocal;
    };
    const Case cases[] = {{"slower, an octave down", kRate, 2, 0.8, 0.5, 1.2599210498948732, false},
                          {"8 kHz mono, two octaves down", 8000, 1, 1.3, 0.25, 0.3, false},
                          {"a key change from 2.78 to 1.13", kRate, 2, 1.05, 2.78, 1.13, false},
                          {"speed 1, highest pitch, 96 kHz", 96000, 2, 1.0, 4.0, 0.7, true},
                          {"speed 1, 22.05 kHz mono", 22050, 1, 1.0, 0.7937005259840998, 1.5, true},
                          {"fastest high stretch, 48 kHz", 48000, 2, 2.5, 1.5, 0.25, false}};
    constexpr int32_t kPlayed = 20000;
    constexpr int32_t kAfter = 4000;
    enum class Follow { kBack40, kBack300, kBack2500, kKeyOnward, kKeyHere };
    const Follow follows[] = {Follow::kBack40, Follow::kBack300, Follow::kBack2500,
                              Follow::kKeyOnward, Follow::kKeyHere};
    // 0: one request; -1: all but the last 100 frames, then those.
    const int32_t cuts[] = {-1, 1, 0};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            dir.Write(std::to_string(c.rate) + "_" + std::to_string(c.channels) + ".wav",
                      aswf::test::MakeWav16(c.rate, c.channels,
                                            aswf::test::NoiseCodes16(c.rate * 2, c.channels, 11)));
        const Setting setting{"", c.speed, c.pitch, false};
        const auto open = [&](StreamHandle& h) {
            Apply(h.get(), setting);
            if (c.vocal) AswfSetVcut(h.get(), 2, 150.0, 14000.0, 0.35);
        };
        const auto follow = [&](StreamHandle& h, Follow f) {
            switch (f) {
                case Follow::kBack40:
                    return h.Render16(kPlayed - 40, kAfter, 2);
                case Follow::kBack300:
                    return h.Render16(kPlayed - 300, kAfter, 2);
                case Follow::kBack2500:
                    return h.Render16(kPlayed - 2500, kAfter, 2);
                case Follow::kKeyOnward:
                    EXPECT_EQ(AswfSetPitch(h.get(), c.newPitch), ASWF_OK);
                    return h.Render16(static_cast<int32_t>(kPlayed * c.pitch / c.newPitch), kAfter,
                                      2);
                case Follow::kKeyHere:
                    EXPECT_EQ(AswfSetPitch(h.get(), c.newPitch), ASWF_OK);
                    return h.Render16(kPlayed, kAfter, 2);
            }
            return std::vector<int16_t>{};
        };
        std::vector<std::vector<int16_t>> expected;
        std::vector<int16_t> front;
        for (Follow f : follows) {
            StreamHandle whole(path);
            open(whole);
            front = whole.Render16(0, kPlayed, 2);
            expected.push_back(follow(whole, f));
        }
        for (int32_t cut : cuts) {
            SCOPED_TRACE(cut == -1  ? std::string("the last 100 frames apart")
                         : cut == 0 ? std::string("random sizes")
                                    : "requests of " + std::to_string(cut));
            for (size_t i = 0; i < std::size(follows); ++i) {
                SCOPED_TRACE(::testing::Message() << "follow " << i);
                StreamHandle pieces(path);
                open(pieces);
                std::vector<int16_t> got;
                if (cut == -1) {
                    got = pieces.Render16(0, kPlayed - 100, 2);
                    const auto last = pieces.Render16(kPlayed - 100, 100, 2);
                    got.insert(got.end(), last.begin(), last.end());
                } else {
                    std::mt19937 random(static_cast<uint32_t>(40 + i));
                    got = pieces.Render16InPieces(kPlayed, cut, random, 3000);
                }
                if (i == 0) {
                    EXPECT_TRUE(aswf::test::SameBits(front, got));
                }
                EXPECT_TRUE(aswf::test::SameBits(expected[i], follow(pieces, follows[i])));
            }
        }
    }
}

// Also at speed 1, where the stretch stage's own reset waits while it is
// bypassed: nothing read before the reset, with the settings of then, is
// replayed after it.
TEST(HighKey, AfterAResetARequestIsThatOfAFreshHandle) {
    TempDir dir;
    const std::string path = dir.Write(
        "n.wav", aswf::test::MakeWav16(kRate, 2, aswf::test::NoiseCodes16(2 * kRate, 2, 5)));
    const Setting settings[] = {
        {"key up 2 semitones", 0.8908987181403393, 1.122462048309373, true},
        {"speed 1, key down", 1.0, 0.8, true},
        {"speed 1, key up an octave", 1.0, 2.0, false},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        StreamHandle fresh(path);
        Apply(fresh.get(), setting);
        AswfSetCh(fresh.get(), 0.0, 1.0, 1.0, 0.0);
        const auto expected = fresh.Render16(30000, 5000, 2);
        StreamHandle played(path);
        Apply(played.get(), setting);
        played.Render16(0, 30100, 2);
        AswfSetCh(played.get(), 0.0, 1.0, 1.0, 0.0);
        AswfClrSts(played.get());
        EXPECT_TRUE(aswf::test::SameBits(expected, played.Render16(30000, 5000, 2)));
    }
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
