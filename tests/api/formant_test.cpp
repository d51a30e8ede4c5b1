// The formant mode, through the public header: which modes it takes, and
// that on the exact engine it is a stored value that changes no code.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "aswf.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::StreamHandle;
using aswf::test::TempDir;

TEST(Formant, AcceptsTheTwoModesAndRefusesEveryOtherMode) {
    TempDir dir;
    StreamHandle stream(dir.Write("f.wav", aswf::test::MakeWav16(8000, 2, {1, 2, 3, 4})));
    StreamHandle failed(dir.Path("absent.wav"));
    EXPECT_EQ(ASWF_DEFAULT_FORMANT, ASWF_FORMANT_MOVE);
    for (AswfHandle handle : {stream.get(), failed.get(), AswfHandle{nullptr}}) {
        EXPECT_EQ(AswfSetFormant(handle, ASWF_FORMANT_KEEP), ASWF_OK);
        EXPECT_EQ(AswfSetFormant(handle, ASWF_FORMANT_MOVE), ASWF_OK);
        for (int32_t mode : {2, -1, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(mode);
            EXPECT_EQ(AswfSetFormant(handle, mode), ASWF_ERR_ARG);
        }
    }
}

// Frames [0, 4000) with a key change at the tempo kept and every other
// stage on, in two requests split at 2000 with whatever happens between
// them, as codes and as floats.
struct Rendered {
    std::vector<int16_t> codes;
    std::vector<float> floats;
};

Rendered RenderAcross(const std::string& path, int32_t quality, void (*before)(AswfHandle),
                      void (*between)(AswfHandle)) {
    Rendered out;
    for (const bool floats : {false, true}) {
        StreamHandle stream(path);
        EXPECT_EQ(stream.result(), ASWF_OK);
        AswfHandle h = stream.get();
        EXPECT_EQ(AswfSetQuality(h, quality), ASWF_OK);
        AswfSetVcut(h, 1, 150.0, 14000.0, 0.35);
        AswfSetPitch(h, 1.25);
        AswfSetSpeed(h, 0.8);
        const double hz[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
        const double db[10] = {6, 0, -3, 0, 4, 0, 0, -6, 0, 3};
        const double q[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        AswfSetEQPrm(h, 1, hz, db, q);
        before(h);
        for (const int32_t start : {0, 2000}) {
            if (start != 0) between(h);
            if (floats) {
                std::vector<float> part(2 * 2000);
                AswfGetFloat(h, part.data(), start, 2000, 2);
                out.floats.insert(out.floats.end(), part.begin(), part.end());
            } else {
                const std::vector<int16_t> part = stream.Render16(start, 2000, 2);
                out.codes.insert(out.codes.end(), part.begin(), part.end());
            }
        }
    }
    return out;
}

void Nothing(AswfHandle) {}
void Keep(AswfHandle h) { EXPECT_EQ(AswfSetFormant(h, ASWF_FORMANT_KEEP), ASWF_OK); }
void Move(AswfHandle h) { EXPECT_EQ(AswfSetFormant(h, ASWF_FORMANT_MOVE), ASWF_OK); }
void KeepThenRefused(AswfHandle h) {
    Keep(h);
    EXPECT_EQ(AswfSetFormant(h, 5), ASWF_ERR_ARG);
}

// A promise of the header: the exact engine's codes do not depend on the
// mode, set before the first request or between two, and a change of mode
// resets nothing (a reset between the requests would show).
TEST(Formant, KeepOnTheExactEngineRendersTheCodesOfMoveAndResetsNothing) {
    TempDir dir;
    const std::string path =
        dir.Write("n.wav", aswf::test::MakeWav16(8000, 2, aswf::test::NoiseCodes16(8000, 2, 23)));
    const Rendered plain = RenderAcross(path, ASWF_QUALITY_EXACT, Nothing, Nothing);
    const Rendered reset =
        RenderAcross(path, ASWF_QUALITY_EXACT, Nothing, [](AswfHandle h) { AswfClrSts(h); });
    ASSERT_NE(plain.codes, reset.codes);
    ASSERT_NE(plain.floats, reset.floats);
    struct Case {
        const char* name;
        void (*before)(AswfHandle);
        void (*between)(AswfHandle);
    };
    for (const Case& c : {Case{"keep from the start", Keep, Nothing},
                          Case{"keep between the requests", Nothing, Keep},
                          Case{"keep, then back to move", Keep, Move},
                          Case{"keep, then a refused mode", Nothing, KeepThenRefused}}) {
        SCOPED_TRACE(c.name);
        const Rendered got = RenderAcross(path, ASWF_QUALITY_EXACT, c.before, c.between);
        EXPECT_EQ(got.codes, plain.codes);
        EXPECT_EQ(got.floats, plain.floats);
    }
}

// On the high engine the mode it has already changes nothing either: the
// setter resets no stage.
TEST(Formant, SettingTheModeInForceOnTheHighEngineChangesNothing) {
    TempDir dir;
    const std::string path =
        dir.Write("n.wav", aswf::test::MakeWav16(8000, 2, aswf::test::NoiseCodes16(8000, 2, 29)));
    const Rendered plain = RenderAcross(path, ASWF_QUALITY_HIGH, Nothing, Nothing);
    const Rendered reset =
        RenderAcross(path, ASWF_QUALITY_HIGH, Nothing, [](AswfHandle h) { AswfClrSts(h); });
    ASSERT_NE(plain.codes, reset.codes);
    const Rendered again = RenderAcross(path, ASWF_QUALITY_HIGH, Move, Move);
    EXPECT_EQ(again.codes, plain.codes);
    EXPECT_EQ(again.floats, plain.floats);
}

}  // namespace
