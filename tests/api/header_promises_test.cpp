// Edges of the contract that the header spells out and a host meets by
// accident: a null buffer, a null equaliser array, a speed with no source
// position, the frames a cut file claims, the vocal band's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "aswf.h"
#include "compare.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::SameBits;
using aswf::test::StreamHandle;
using aswf::test::TempDir;

constexpr int32_t kRate = 44100;

void SetOneBand(AswfHandle handle, int32_t enable) {
    double frequencies[10], gains[10], qs[10];
    for (int i = 0; i < 10; ++i) {
        frequencies[i] = 1000.0;
        gains[i] = i == 0 ? 12.0 : 0.0;
        qs[i] = 2.0;
    }
    AswfSetEQPrm(handle, enable, frequencies, gains, qs);
}

// The last frame of a request with a code other than 0 in either channel,
// or -1.
int32_t LastSounding(const std::vector<int16_t>& stereo) {
    int32_t last = -1;
    for (size_t i = 0; i < stereo.size(); ++i) {
        if (stereo[i] != 0) last = static_cast<int32_t>(i / 2);
    }
    return last;
}

TEST(HeaderPromises, ANullBufferSkipsTheRequestAndAPendingResetWaits) {
    TempDir dir;
    const std::string path =
        dir.Write("n.wav", aswf::test::MakeWav16(kRate, 2, aswf::test::NoiseCodes16(8000, 2, 3)));
    // Same calls but the null request: the same codes, so it neither ran the
    // equaliser nor took the reset.
    StreamHandle skipped(path), plain(path);
    for (const StreamHandle* stream : {&skipped, &plain}) {
        SetOneBand(stream->get(), 1);
        stream->Render16(0, 1000, 2);
        AswfClrSts(stream->get());
    }
    EXPECT_EQ(AswfGetData(skipped.get(), nullptr, 1000, 1000, 16, 2), ASWF_OK);
    EXPECT_TRUE(SameBits(plain.Render16(2000, 1000, 2), skipped.Render16(2000, 1000, 2)));
}

TEST(HeaderPromises, TheDefaultMacrosAreWhatANewHandleRendersWith) {
    TempDir dir;
    const std::string path =
        dir.Write("d.wav", aswf::test::MakeWav16(kRate, 2, aswf::test::NoiseCodes16(8000, 2, 5)));
    StreamHandle fresh(path), set(path);
    ASSERT_EQ(AswfSetPitch(set.get(), ASWF_DEFAULT_PITCH), ASWF_OK);
    AswfSetSpeed(set.get(), ASWF_DEFAULT_SPEED);
    AswfSetVolume(set.get(), ASWF_DEFAULT_VOLUME);
    AswfSetCh(set.get(), ASWF_DEFAULT_MATRIX_LL, ASWF_DEFAULT_MATRIX_LR, ASWF_DEFAULT_MATRIX_RL,
              ASWF_DEFAULT_MATRIX_RR);
    const std::vector<int16_t> expected = fresh.Render16(0, 8000, 2);
    EXPECT_TRUE(SameBits(expected, set.Render16(0, 8000, 2)));
    // And they are the file's own codes.
    EXPECT_TRUE(SameBits(expected, aswf::test::NoiseCodes16(8000, 2, 5)));
}

TEST(HeaderPromises, AnEqualiserCallWithANullArrayChangesNothing) {
    TempDir dir;
    const std::string path =
        dir.Write("e.wav", aswf::test::MakeWav16(kRate, 2, aswf::test::NoiseCodes16(4000, 2, 4)));
    const double values[10] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    // On, then each array null in turn with enable 0: still on. Off, then
    // a null array with enable 1: still off, the file's own codes.
    StreamHandle on(path), reference(path), off(path);
    SetOneBand(on.get(), 1);
    SetOneBand(reference.get(), 1);
    EXPECT_EQ(AswfSetEQPrm(on.get(), 0, nullptr, values, values), ASWF_OK);
    EXPECT_EQ(AswfSetEQPrm(on.get(), 0, values, nullptr, values), ASWF_OK);
    EXPECT_EQ(AswfSetEQPrm(on.get(), 0, values, values, nullptr), ASWF_OK);
    EXPECT_TRUE(SameBits(reference.Render16(0, 4000, 2), on.Render16(0, 4000, 2)));
    EXPECT_EQ(AswfSetEQPrm(off.get(), 1, values, values, nullptr), ASWF_OK);
    StreamHandle neutral(path);
    EXPECT_TRUE(SameBits(neutral.Render16(0, 4000, 2), off.Render16(0, 4000, 2)));
}

// Blocks of 40 ms of output (1764 frames at 44.1 kHz), each fading over
// 20 ms (882 frames) out of the previous block's continuation.
TEST(HeaderPromises, ASpeedWithNoSourcePositionFadesOutTheBlockInHand) {
    TempDir dir;
    const std::string path = dir.Write(
        "s.wav", aswf::test::MakeWav({1, 2, kRate, 16},
                                     aswf::test::Sine(kRate, 5 * kRate, 2, 440, 440, 0.5)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double speed : {nan, inf, 1e12}) {
        SCOPED_TRACE(speed);
        // After 10000 frames at 1.5, the block in hand (from 8820) plays
        // to 10584, the next one has no input: its fade ends at 11466.
        StreamHandle after(path);
        AswfSetSpeed(after.get(), 1.5);
        after.Render16(0, 10000, 2);
        AswfSetSpeed(after.get(), speed);
        EXPECT_EQ(LastSounding(after.Render16(10000, 20000, 2)), 11465 - 10000);
        // On a fresh handle, output 0 times a finite speed is source 0.
        StreamHandle fresh(path);
        AswfSetSpeed(fresh.get(), speed);
        EXPECT_EQ(LastSounding(fresh.Render16(0, 20000, 2)), std::isfinite(speed) ? 2645 : -1);
    }
}

TEST(HeaderPromises, TheFrameCountIsWhatTheDataChunkClaims) {
    TempDir dir;
    auto bytes = aswf::test::MakeWav16(8000, 2, aswf::test::NoiseCodes16(1000, 2, 5));
    bytes.resize(44 + 4 * 400);  // cut short: 400 of the 1000 frames stay
    StreamHandle cut(dir.Write("c.wav", bytes));
    int32_t frames = 0;
    AswfGetFormat(cut.get(), nullptr, nullptr, nullptr, nullptr, &frames);
    EXPECT_EQ(frames, 1000);
    const auto codes = cut.Render16(0, 1000, 2);
    EXPECT_EQ(LastSounding(codes), 399);
}

// At 44.1 kHz a block is 4096 frames and a bin 10.77 Hz wide: a band from
// 150 Hz starts at bin floor(4096 * 150 / 44100) = 13, 139.97 Hz.
TEST(HeaderPromises, TheVocalBandStartsAtTheWholeBinBelowItsEdge) {
    TempDir dir;
    const double bin13 = 13.0 * kRate / 4096.0;
    const std::string path = dir.Write(
        "v.wav", aswf::test::MakeWav({1, 2, kRate, 16},
                                     aswf::test::Sine(kRate, 2 * kRate, 2, bin13, bin13, 0.5)));
    const auto rms = [&](double lowHz) {
        StreamHandle stream(path);
        AswfSetVcut(stream.get(), 1, lowHz, 14000.0, 0.3490658503988659);
        const auto codes = stream.Render16(kRate / 2, kRate, 2);
        double sum = 0.0;
        for (const int16_t code : codes) sum += static_cast<double>(code) * code;
        return std::sqrt(sum / static_cast<double>(codes.size()));
    };
    // The tone, 10 Hz below 150 Hz, is in the band and cancelled but for
    // what the window spreads into bin 12; from 151 Hz (bin 14) on it is
    // not, but for what it spreads into bin 14.
    const double full = 0.5 * 32767.0 / std::sqrt(2.0);
    EXPECT_LT(rms(150.0), 0.15 * full);
    EXPECT_GT(rms(151.0), 0.85 * full);
}

// The header's rendered length with ASWF_QUALITY_HIGH: the sound ends within
// a millisecond of frames / (speed * pitch), and with a pitch other than 1
// the resampler's filter, which reaches half its taps past the instant it
// makes, rings on for up to 68 / pitch output frames below pitch 1 (136
// taps) and 72 above it. Full-scale noise that stops dead rings the
// longest; the sound's end is its last code other than 0.
TEST(HeaderPromises, TheHighEnginesSoundEndsWithinItsStatedBound) {
    struct Grid {
        int32_t rate;
        std::vector<double> speeds, pitches;
    };
    const Grid grids[] = {
        {kRate,
         {0.25, 0.5, 0.9, 1.0, 1.25, 2.0, 2.5},
         {0.25, 0.5, 0.8408964152537145, 1.0, 1.189207115002721, 2.0, 4.0}},
        {8000, {0.5, 1.5}, {0.25, 1.0, 3.0}},
    };
    TempDir dir;
    for (const Grid& grid : grids) {
        const int32_t frames = grid.rate / 4;
        const std::string path = dir.Write(
            "n.wav", aswf::test::MakeWav16(grid.rate, 2, aswf::test::NoiseCodes16(frames, 2, 9)));
        const double ms = grid.rate / 1000.0;
        for (const double speed : grid.speeds) {
            for (const double pitch : grid.pitches) {
                SCOPED_TRACE(testing::Message()
                             << grid.rate << " Hz, speed " << speed << ", pitch " << pitch);
                StreamHandle stream(path);
                ASSERT_EQ(AswfSetQuality(stream.get(), ASWF_QUALITY_HIGH), ASWF_OK);
                AswfSetSpeed(stream.get(), speed);
                ASSERT_EQ(AswfSetPitch(stream.get(), pitch), ASWF_OK);
                const double nominal = frames / (speed * pitch);
                const double ring = pitch < 1.0 ? 68.0 / pitch : pitch > 1.0 ? 72.0 : 0.0;
                const auto total = static_cast<int32_t>(nominal + ring + 10 * ms);
                const double end = LastSounding(stream.Render16InPieces(total, 4096)) + 1;
                EXPECT_GE(end, nominal - ms);
                EXPECT_LE(end, nominal + ms + ring);
            }
        }
    }
}

}  // namespace
