/*
 * Checks what OpenStream leaves in a stream record, on success and on failure. A good open sizes
 * the vocal and stretch buffers from the sample rate, so one-frame files in a temporary directory
 * are enough. A failed one returns its reason and leaves the record closed with its buffers empty,
 * even if it was open before.
 */
#include "chain/open.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wav_builder.h"

namespace aswf {
namespace {

struct RateCase {
    int32_t sampleRate;
    int32_t blockSize;
    size_t tail;
    size_t stretch;
};

// The tail is a tenth of the rate and the stretch block two fifths, each rounded down on its own:
// 11025 Hz gives 1102 and 4410, not 4 * 1102 = 4408. The vocal block doubles at 16000, 32000,
// 64000 and 128000 Hz, so rows sit on both sides of each step: 15999 gives 1024, 16000 gives 2048.
TEST(Open, SizesEveryOwnedArrayFromTheSampleRate) {
    const std::vector<RateCase> cases = {
        {44100, 4096, 4410, 17640}, {22050, 2048, 2205, 8820},    {8000, 1024, 800, 3200},
        {11025, 1024, 1102, 4410},  {15999, 1024, 1599, 6399},    {16000, 2048, 1600, 6400},
        {31999, 2048, 3199, 12799}, {32000, 4096, 3200, 12800},   {63999, 4096, 6399, 25599},
        {64000, 8192, 6400, 25600}, {127999, 8192, 12799, 51199}, {128000, 16384, 12800, 51200},
    };
    test::TempDir dir;
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        AswfStream stream{};
        const std::string path = dir.Write("r.wav", test::MakeWav16(c.sampleRate, 2, {0, 0}));
        ASSERT_EQ(OpenStream(stream, path.c_str()), OpenResult::kOpened);
        EXPECT_EQ(stream.vocal.blockSize, c.blockSize);
        for (const auto* block :
             {&stream.vocal.exact.buffers.blockL, &stream.vocal.exact.buffers.blockR,
              &stream.vocal.exact.buffers.overlapL, &stream.vocal.exact.buffers.overlapR}) {
            EXPECT_EQ(block->size(), static_cast<size_t>(c.blockSize));
        }
        EXPECT_EQ(stream.vocal.exact.buffers.hopOut.size(), static_cast<size_t>(c.blockSize / 2));
        EXPECT_EQ(stream.stretch.shared.buffers.tail.size(), c.tail);
        EXPECT_EQ(stream.stretch.shared.buffers.block.size(), c.stretch);
        EXPECT_EQ(stream.stretch.exact.buffers.input.size(), c.stretch);
    }
}

// Each way an open fails has its own reason; the record is left as a
// failed one (not open, nothing allocated), whatever it held before.
TEST(Open, NamesTheReasonAndLeavesAFailedRecord) {
    test::TempDir dir;
    const std::string good = dir.Write("good.wav", test::MakeWav16(8000, 2, {0, 0}));
    // The container is well formed and only the 7 bits per sample are unusual, so the refusal
    // comes from the coding.
    const std::string sevenBits =
        dir.Write("seven.wav", test::WavImage().Fmt({1, 2, 8000, 7}).Data({0, 0, 0, 0}).Bytes());
    struct Case {
        const char* name;
        std::string path;
        OpenResult result;
    };
    const Case cases[] = {
        {"absent", dir.Path("absent.wav"), OpenResult::kCannotOpen},
        {"a directory", dir.Path(""), OpenResult::kCannotOpen},
        {"a path as long as the limit", dir.Path(std::string(kPathCapacity, 'x')),
         OpenResult::kPathTooLong},
        {"not RIFF", dir.Write("bad.wav", {'R', 'I', 'F', 'F'}), OpenResult::kNotUsable},
        {"an unaccepted coding", sevenBits, OpenResult::kNotUsable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AswfStream stream{};
        // Opened first so that the failure has buffers to drop: on a zeroed record the checks for
        // emptiness would pass even if OpenStream cleared nothing.
        ASSERT_EQ(OpenStream(stream, good.c_str()), OpenResult::kOpened);
        EXPECT_TRUE(IsOpen(stream));
        EXPECT_EQ(OpenStream(stream, c.path.c_str()), c.result);
        EXPECT_FALSE(IsOpen(stream));
        EXPECT_TRUE(stream.vocal.exact.buffers.blockL.empty());
        EXPECT_TRUE(stream.stretch.shared.buffers.tail.empty());
        EXPECT_TRUE(stream.source.window.bytes.empty());
    }
}

}  // namespace
}  // namespace aswf
