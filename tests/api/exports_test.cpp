// Handle lifetime and the setters, through the public header only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "aswf.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::StreamHandle;
using aswf::test::TempDir;

TEST(Exports, ReportsTheVersion) { EXPECT_EQ(GetVersion(), 20150726); }

// A failed AswfInit still stores a handle, so AswfExit is owed after each result and not only
// after ASWF_OK.
TEST(Exports, InitDeliversAHandleWhateverTheResult) {
    TempDir dir;
    const std::string good = dir.Write("good.wav", aswf::test::MakeWav16(44100, 2, {1, 2, 3, 4}));
    // Twelve bytes, the length of a RIFF header but with none of its ids, so the file is not
    // merely too short to hold one.
    const std::string notWave =
        dir.Write("text.wav", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
    // The name alone is PATH_MAX characters, so with the directory in front the path is over the
    // system's limit. No file can be written there, hence a bare Path instead of Write.
    const std::string longPath = dir.Path(std::string(PATH_MAX, 'x'));
    struct Case {
        const char* name;
        std::string path;
        int32_t result;
    };
    for (const Case& c : {Case{"missing", dir.Path("absent.wav"), ASWF_ERR_OPEN},
                          Case{"not a WAVE file", notWave, ASWF_ERR_FORMAT},
                          Case{"path of PATH_MAX bytes or more", longPath, ASWF_ERR_OPEN},
                          Case{"good", good, ASWF_OK}}) {
        SCOPED_TRACE(c.name);
        AswfHandle handle = nullptr;
        EXPECT_EQ(AswfInit(&handle, c.path.c_str()), c.result);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(AswfExit(handle), 0);
    }
}

// Only Windows' narrow file functions stop at 259 bytes; a POSIX system
// opens longer paths, and the file is read again by the same path.
TEST(Exports, InitOpensAPathLongerThanWindowsTakes) {
    TempDir dir;
    std::string folder = dir.Path("");
    // Three nested folders of 120 letters and a slash add 363 characters, while each name stays
    // below the usual limit of 255 for one component. mkdir makes one level at a time, so each
    // parent has to exist before the next pass.
    for (int k = 0; k < 3; ++k) {
        folder += std::string(120, static_cast<char>('a' + k)) + "/";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    const std::string path = folder + "long.wav";
    ASSERT_GT(path.size(), 360u);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> bytes = aswf::test::MakeWav16(8000, 1, {100, 200, 300});
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    {
        // The inner scope ends the stream's life before the file and its folders are removed.
        StreamHandle stream(path);
        ASSERT_EQ(stream.result(), ASWF_OK);
        std::vector<int16_t> codes(3);
        AswfGetData(stream.get(), codes.data(), 0, 3, 16, 1);
        EXPECT_EQ(codes, (std::vector<int16_t>{100, 200, 300}));
    }
    std::remove(path.c_str());
    // rmdir takes only an empty folder, so the file goes first and then the deepest folder.
    // Erasing the last 121 characters, 120 letters and the slash, leaves the path of the parent
    // with its own slash for the next pass.
    for (int k = 2; k >= 0; --k) {
        rmdir(folder.c_str());
        folder.erase(folder.size() - 121);
    }
}

TEST(Exports, InitRefusesNullArguments) {
    AswfHandle handle = nullptr;
    EXPECT_EQ(AswfInit(nullptr, "x.wav"), ASWF_ERR_OPEN);
    EXPECT_EQ(AswfInit(&handle, nullptr), ASWF_ERR_OPEN);
    // Whether the refused calls stored a handle is left open here. Starting from nullptr makes the
    // release valid either way, since AswfExit also takes null.
    EXPECT_EQ(AswfExit(handle), 0);
    EXPECT_EQ(AswfExit(nullptr), 0);
}

TEST(Exports, GetFormatReportsTheFileAsStored) {
    TempDir dir;
    // 1,000,000 data bytes of 16-bit stereo: 250000 frames.
    const std::vector<uint8_t> data(1000000, 0);
    StreamHandle stream(
        dir.Write("f.wav", aswf::test::WavImage().Fmt({1, 2, 44100, 16}).Data(data).Bytes()));
    ASSERT_EQ(stream.result(), ASWF_OK);
    // The outputs come as tag, rate, bits, channels, frames, while the Fmt braces above run tag,
    // channels, rate, bits. The five expected values all differ, so two outputs swapped by mistake
    // would fail.
    int32_t tag = 0, rate = 0, bits = 0, channels = 0, frames = 0;
    EXPECT_EQ(AswfGetFormat(stream.get(), &tag, &rate, &bits, &channels, &frames), 0);
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(frames, 250000);
}

TEST(Exports, PitchRangeIncludesBothEnds) {
    TempDir dir;
    StreamHandle stream(dir.Write("p.wav", aswf::test::MakeWav16(8000, 1, {1, 2})));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double ratio;
        int32_t result;
    };
    // 4.0000001 and 0.2499999 lie just outside the closed range 0.25 to 4. NaN compares false with
    // both limits, so a check that only asks "below or above" would let it through; it has to be
    // refused like the rest.
    for (const Case& c :
         {Case{4.0, 0}, Case{0.25, 0}, Case{1.0, 0}, Case{4.0000001, 3}, Case{0.2499999, 3},
          Case{nan, 3}, Case{-1.0, 3}, Case{std::numeric_limits<double>::infinity(), 3}}) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(AswfSetPitch(stream.get(), c.ratio), c.result);
    }
}

TEST(Exports, SettersReturnZeroWhateverTheyAreGiven) {
    TempDir dir;
    StreamHandle stream(dir.Write("s.wav", aswf::test::MakeWav16(8000, 2, {1, 2})));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One entry for each of the ten bands. The same array serves as frequencies, gains and Qs, so
    // each of the three meets NaN, a negative, zero and a huge value.
    const double values[10] = {nan, -1, 0, 1e308, 5, 6, 7, 8, 9, 10};
    // Each bad value is followed by an ordinary one on the same handle. Only the return code is
    // checked here, not what the setter made of the value.
    EXPECT_EQ(AswfSetSpeed(stream.get(), nan), 0);
    EXPECT_EQ(AswfSetSpeed(stream.get(), 1.0), 0);
    EXPECT_EQ(AswfSetVolume(stream.get(), -3.0), 0);
    EXPECT_EQ(AswfSetVolume(stream.get(), 1.0), 0);
    EXPECT_EQ(AswfSetCh(stream.get(), nan, 1e308, -1, 0), 0);
    EXPECT_EQ(AswfSetCh(stream.get(), 1, 0, 0, 1), 0);
    EXPECT_EQ(AswfSetVcut(stream.get(), 0, nan, -5, 100), 0);
    EXPECT_EQ(AswfSetEQPrm(stream.get(), 0, values, values, values), 0);
    EXPECT_EQ(AswfSetEQPrm(stream.get(), 1, nullptr, values, values), 0);
    EXPECT_EQ(AswfClrSts(stream.get()), 0);
}

// A failed handle and a null handle accept every call and change nothing;
// renders give silence codes.
TEST(Exports, FailedAndNullHandlesAreHarmless) {
    TempDir dir;
    StreamHandle failed(dir.Path("absent.wav"));
    ASSERT_EQ(failed.result(), ASWF_ERR_OPEN);
    const double values[10] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    // The failed handle is not null, so the two take different ways through the library. The
    // braces around nullptr give both list entries the same type, which the loop needs.
    for (AswfHandle handle : {failed.get(), AswfHandle{nullptr}}) {
        EXPECT_EQ(AswfSetPitch(handle, 2.0), 0);
        // The ratio is judged even with no stream behind the handle: 2.0 is accepted and 5.0
        // refused, as on a working one.
        EXPECT_EQ(AswfSetPitch(handle, 5.0), ASWF_ERR_PITCH);
        EXPECT_EQ(AswfSetSpeed(handle, 2.0), 0);
        EXPECT_EQ(AswfSetVolume(handle, 2.0), 0);
        EXPECT_EQ(AswfSetCh(handle, 0, 1, 1, 0), 0);
        EXPECT_EQ(AswfSetVcut(handle, 1, 100, 8000, 0.5), 0);
        EXPECT_EQ(AswfSetEQPrm(handle, 1, values, values, values), 0);
        EXPECT_EQ(AswfClrSts(handle), 0);
        // A failed handle reports all five as 0; a null one writes nothing.
        const int32_t reported = handle != nullptr ? 0 : -1;
        // Starting at -1 tells a written 0 from a value left alone.
        int32_t format[5] = {-1, -1, -1, -1, -1};
        EXPECT_EQ(AswfGetFormat(handle, &format[0], &format[1], &format[2], &format[3], &format[4]),
                  0);
        EXPECT_EQ(std::vector<int32_t>(format, format + 5), std::vector<int32_t>(5, reported));

        // Ten stereo frames fill all 20 codes, so not one 99 may remain.
        std::vector<int16_t> codes16(20, 99);
        EXPECT_EQ(AswfGetData(handle, codes16.data(), 0, 10, 16, 2), 0);
        EXPECT_EQ(codes16, std::vector<int16_t>(20, 0));
        // Two bytes more than the ten mono frames need: they must keep their 99, which shows that
        // the write stops at the count. Silence is 128 here because 8-bit codes are unsigned
        // around that middle.
        std::vector<uint8_t> codes8(12, 99);
        EXPECT_EQ(AswfGetData(handle, codes8.data(), 0, 10, 8, 1), 0);
        EXPECT_EQ(codes8,
                  (std::vector<uint8_t>{128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 99, 99}));
    }
    // A null pointer skips its value.
    int32_t tag = -1;
    EXPECT_EQ(AswfGetFormat(failed.get(), &tag, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tag, 0);
}

}  // namespace
