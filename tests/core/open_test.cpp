/*
 * Opens small generated WAV files and checks the stream record that results. One test ties buffer
 * sizes to the sample rate, one checks the settings a fresh stream starts with, and one checks
 * that a failed open leaves the record zero. Each test has its own temporary directory, and a new
 * record is value-initialised before its first open.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/open.h"
#include "vocal/vocal_stage.h"
#include "wav_builder.h"

namespace aswf {
namespace {

struct RateCase {
    int32_t sampleRate;
    int32_t blockSize;
    size_t tail;
    size_t stretch;
};

TEST(Lifecycle, SizesEveryOwnedArrayFromTheSampleRate) {
    // The block size doubles at 16000, 32000, 64000 and 128000 Hz, so the cases sit on both sides
    // of each step. The tail is a tenth of the rate and the stretch buffers four tenths, both
    // rounded down separately: 15999 gives 1599 and 6399, not 4 * 1599 = 6396.
    const std::vector<RateCase> cases = {
        {44100, 4096, 4410, 17640}, {22050, 2048, 2205, 8820},  {8000, 1024, 800, 3200},
        {11025, 1024, 1102, 4410},  {15999, 1024, 1599, 6399},  {16000, 2048, 1600, 6400},
        {31999, 2048, 3199, 12799}, {32000, 4096, 3200, 12800}, {63999, 4096, 6399, 25599},
        {64000, 8192, 6400, 25600}, {127999, 8192, 12799, 51199}, {128000, 16384, 12800, 51200},
    };
    test::TempDir dir;
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        AswfStream stream{};
        const std::string path = dir.Write("r.wav", test::MakeWav16(c.sampleRate, 2, {0, 0}));
        ASSERT_EQ(OpenStream(stream, path.c_str()), 0);
        EXPECT_EQ(stream.blockSize, c.blockSize);
        for (const auto* block : {&stream.blockL, &stream.blockR, &stream.overlapL, &stream.overlapR}) {
            EXPECT_EQ(block->size(), static_cast<size_t>(c.blockSize));
        }
        EXPECT_EQ(stream.hopOut.size(), static_cast<size_t>(c.blockSize / 2));
        EXPECT_EQ(stream.tail.size(), c.tail);
        EXPECT_EQ(stream.stretchOut.size(), c.stretch);
        EXPECT_EQ(stream.stretchIn.size(), c.stretch);
    }
}

TEST(Lifecycle, OpensWithNeutralSettings) {
    test::TempDir dir;
    AswfStream stream{};
    ASSERT_EQ(OpenStream(stream, dir.Write("n.wav", test::MakeWav16(44100, 2, {0, 0})).c_str()), 0);
    EXPECT_EQ(stream.vcutMode, 0);
    EXPECT_EQ(stream.vcutLowHz, 150.0);
    EXPECT_EQ(stream.vcutHighHz, 14000.0);
    EXPECT_EQ(stream.vcutPhaseLimit, 0.3490658503988659);
    EXPECT_EQ(stream.hopIndex, kNoHop);
    EXPECT_EQ(stream.mixLL, 1.0);
    EXPECT_EQ(stream.mixLR, 0.0);
    EXPECT_EQ(stream.mixRL, 0.0);
    EXPECT_EQ(stream.mixRR, 1.0);
    EXPECT_EQ(stream.speed, 1.0);
    EXPECT_EQ(stream.pitch, 1.0);
    EXPECT_EQ(stream.volume, 1.0);
    EXPECT_EQ(stream.eqEnabled, 0);
    EXPECT_EQ(stream.resetVocal + stream.resetEq + stream.resetStretch, 0);
}

TEST(Lifecycle, FailedOpenLeavesTheRecordZero) {
    test::TempDir dir;
    AswfStream stream{};
    // Both failures use the same record, so the checks below cover the two together. A successful
    // open would have set pitch and volume to 1.0.
    EXPECT_EQ(OpenStream(stream, dir.Path("absent.wav").c_str()), 1);
    EXPECT_EQ(OpenStream(stream, dir.Write("bad.wav", {'R', 'I', 'F', 'F'}).c_str()), 2);
    EXPECT_EQ(stream.pitch, 0.0);
    EXPECT_EQ(stream.volume, 0.0);
    EXPECT_EQ(stream.hopIndex, 0);
    EXPECT_TRUE(stream.blockL.empty());
    EXPECT_TRUE(stream.tail.empty());
}

}  // namespace
}  // namespace aswf
