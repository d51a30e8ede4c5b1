/*
 * Checks how ReadWave turns a file's bytes into StereoFrame values, and how it serves requests
 * from the window of raw bytes kept in stream.source. The tests write a file, open it through Open
 * and fetch frames through Read, which fills its buffer with a marker so that an unwritten frame
 * differs from silence. Opening leaves the window empty, so the first read inside the data needs
 * the file still in place. Later requests within the window do without it, which the tests use by
 * removing or replacing the file between reads. Many files declare 100 Hz, which makes the
 * ten-second window just 1000 frames.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chain/render.h"
#include "core/stream.h"
#include "source/wave_source.h"
#include "wav_builder.h"

namespace aswf {
namespace {

using test::TempDir;
using test::WavFormat;
using test::WavImage;

// Differs from 0.0, so a frame that ReadWave skips can't pass for silence.
constexpr StereoFrame kMarker{-7.0, -7.0};

// The check is EXPECT because gtest's ASSERT macros need a function that returns void; after a
// failed open the test goes on with the stream as it is.
AswfStream Open(const std::string& path) {
    AswfStream stream{};
    EXPECT_EQ(OpenSource(stream, path.c_str()), OpenResult::kOpened);
    return stream;
}

// count must not be negative, since it becomes the size of the vector. When read is given, it
// receives what ReadWave returned.
std::vector<StereoFrame> Read(AswfStream& stream, int32_t position, int32_t count,
                              bool* read = nullptr) {
    std::vector<StereoFrame> out(static_cast<size_t>(count), kMarker);
    const bool r = ReadWave(stream, position, count, out.data());
    if (read != nullptr) *read = r;
    return out;
}

// Expected values are compared exactly, so each literal must be the very double the decoder
// computes.
struct DecodeCase {
    const char* name;
    WavFormat format;
    std::vector<uint8_t> bytes;  // one mono sample
    double expected;
};

// Integer codings divide by their largest positive value, so the minimum falls just below -1:
// 8-bit 0 gives (0 - 128) / 127 = -1.00787. The 24-bit samples scale as if shifted into the top of
// 32 bits: 0x7FFFFF00 / 2147483647 = 0.99999988. Floating-point samples pass unscaled and
// unclamped, as 70000 shows.
TEST(WaveRead, DecodesEveryCodingWithItsScale) {
    const std::vector<DecodeCase> cases = {
        {"8-bit 128", {1, 1, 8000, 8}, {128}, 0.0},
        {"8-bit 255", {1, 1, 8000, 8}, {255}, 1.0},
        {"8-bit 0", {1, 1, 8000, 8}, {0}, -1.0078740157480315},
        {"16-bit -32768", {1, 1, 8000, 16}, {0x00, 0x80}, -1.000030518509476},
        {"16-bit 32767", {1, 1, 8000, 16}, {0xFF, 0x7F}, 32767 * 3.051850947599719e-05},
        {"24-bit minimum", {1, 1, 8000, 24}, {0x00, 0x00, 0x80}, -1.0000000004656613},
        {"24-bit maximum", {1, 1, 8000, 24}, {0xFF, 0xFF, 0x7F}, 0.9999998812563717},
        {"32-bit minimum", {1, 1, 8000, 32}, {0, 0, 0, 0x80}, -1.0000000004656613},
        {"float 0.1f widened",
         {3, 1, 8000, 32},
         {0xCD, 0xCC, 0xCC, 0x3D},
         static_cast<double>(0.1f)},
        {"double 70000", {3, 1, 8000, 64}, {0, 0, 0, 0, 0, 0x17, 0xF1, 0x40}, 70000.0},
    };
    TempDir dir;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        AswfStream stream =
            Open(dir.Write("d.wav", WavImage().Fmt(c.format).Data(c.bytes).Bytes()));
        const auto frames = Read(stream, 0, 1);
        EXPECT_EQ(frames[0].left, c.expected);
        // A mono read must still overwrite the marker in the right member.
        EXPECT_EQ(frames[0].right, 0.0);
    }
}

TEST(WaveRead, StereoFillsBothMembersAndMonoOnlyTheLeft) {
    TempDir dir;
    AswfStream stereo = Open(dir.Write("s.wav", test::MakeWav16(8000, 2, {100, -200, 300, -400})));
    const auto s = Read(stereo, 0, 2);
    // Codes are interleaved, so frame 1 is the pair 300, -400.
    EXPECT_EQ(s[1].left, 300 * 3.051850947599719e-05);
    EXPECT_EQ(s[1].right, -400 * 3.051850947599719e-05);
    AswfStream mono = Open(dir.Write("m.wav", test::MakeWav16(8000, 1, {100, -200, 300, -400})));
    for (const StereoFrame& f : Read(mono, 0, 4)) EXPECT_EQ(f.right, 0.0);
}

TEST(WaveRead, SilenceBeforeTheStartAndPastTheEnd) {
    TempDir dir;
    // Both widths matter because the silent byte differs: a zero byte is silence in 16 bits but
    // decodes to about -1.008 in 8 bits, where silence is 128.
    for (uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
        SCOPED_TRACE(bits);
        const WavFormat format{1, 2, 8000, bits};
        AswfStream stream =
            Open(dir.Write("f.wav", test::MakeWav(format, test::Noise(50, 2, 0.9, 1))));
        const auto head = Read(stream, 0, 50);
        // Covers frames -10 to 109 of a 50-frame file, so index 10 holds frame 0 and index 60 is
        // the first one past the end.
        const auto frames = Read(stream, -10, 120);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(frames[i].left, 0.0) << i;
        for (int i = 0; i < 50; ++i) EXPECT_EQ(frames[10 + i].left, head[i].left) << i;
        for (int i = 60; i < 120; ++i) {
            EXPECT_EQ(frames[i].left, 0.0) << i;
            EXPECT_EQ(frames[i].right, 0.0) << i;
        }
    }
}

TEST(WaveRead, ServesRequestsInsideTheWindowWithoutTheFile) {
    TempDir dir;
    const std::string path =
        dir.Write("w.wav", test::MakeWav16(100, 1, test::NoiseCodes16(5000, 1, 2)));
    AswfStream stream = Open(path);  // window of 1000 frames
    const auto first = Read(stream, 200, 10);
    EXPECT_EQ(stream.source.window.start, 200);
    EXPECT_EQ(stream.source.window.frames, 1000);
    std::remove(path.c_str());

    bool read = false;
    // The window holds frames 200 to 1199, and 205 + 995 = 1200 ends exactly at its edge.
    const auto again = Read(stream, 205, 995, &read);
    EXPECT_TRUE(read);
    // Frame 205 was index 5 of the read that began at 200.
    EXPECT_EQ(again[0].left, first[5].left);

    // One frame before the window start forces a reload, which now fails:
    // the frames come back as silence and the window is left empty.
    const auto before = Read(stream, 199, 5, &read);
    EXPECT_FALSE(read);
    for (const StereoFrame& f : before) {
        EXPECT_EQ(f.left, 0.0);
        EXPECT_EQ(f.right, 0.0);
    }
    EXPECT_EQ(stream.source.window.frames, 0);

    // Past the end of the data no file is needed.
    const auto past = Read(stream, 5000, 10, &read);
    EXPECT_TRUE(read);
    EXPECT_EQ(past[9].left, 0.0);
}

// A load refills only what the load before it brought in; frames that an
// earlier, longer load held must still read as silence once the window ends
// at the end of the data, also after a reload that failed.
TEST(WaveRead, ShorterLoadsLeaveNoEarlierFramesBehind) {
    TempDir dir;
    for (uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
        SCOPED_TRACE(bits);
        const std::string path =
            dir.Write("s.wav", test::MakeWav({1, 2, 100, bits}, test::Noise(1500, 2, 0.9, 5)));
        AswfStream stream = Open(path);  // W = 1000
        const auto full = Read(stream, 0, 1000);
        ASSERT_EQ(stream.source.window.frames, 1000);
        // Only frames 1495 to 1499 remain in the data, so the window shrinks to 5 frames and
        // end[4] is the last real one.
        const auto end = Read(stream, 1495, 1000);
        ASSERT_EQ(stream.source.window.frames, 5);
        EXPECT_NE(end[4].left, 0.0);
        for (int i = 5; i < 1000; ++i) ASSERT_EQ(end[i].left, 0.0) << i;

        // Fills the window again, so that the failed reload below has a full load of old frames to
        // leave behind.
        Read(stream, 0, 1000);
        std::remove(path.c_str());
        bool read = false;
        // Frame 1400 lies inside the data but outside the window of 0 to 999, which forces a
        // reload.
        Read(stream, 1400, 10, &read);
        EXPECT_FALSE(read);
        // 1500 is the frame count, so the request lies wholly past the data and succeeds without
        // the file.
        const auto past = Read(stream, 1500, 1000, &read);
        EXPECT_TRUE(read);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(past[i].left, 0.0) << i;
        // Shows that the noise itself is audible, so the zeros above are not merely the file's
        // content.
        EXPECT_NE(full[0].left, 0.0);
    }
}

// However the file goes away, a reload that cannot read it delivers
// silence, not what the caller's array held, and leaves the window empty:
// every later request tries the file again, and reads it once it is back.
TEST(WaveRead, AFailedReloadGivesSilenceUntilTheFileIsBack) {
    // Each way runs after the loop has removed the file, so "removed" has nothing left to do.
    const struct {
        const char* name;
        std::function<void(const std::string&)> replace;
    } ways[] = {
        {"removed", [](const std::string&) {}},
        {"replaced by a FIFO",
         [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"replaced by a directory",
         [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
        {"replaced by a link to a device",
         [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
    };
    TempDir dir;
    const auto codes = test::NoiseCodes16(3000, 2, 6);
    const std::vector<uint8_t> image = test::MakeWav16(100, 2, codes);  // W = 1000
    auto silent = [](const std::vector<StereoFrame>& frames) {
        for (const StereoFrame& f : frames) {
            if (f.left != 0.0 || f.right != 0.0) return false;
        }
        return true;
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string path = dir.Write("gone.wav", image);
        AswfStream stream = Open(path);
        // Loads frames 0 to 999, so the request at 1500 can't be served from the window.
        Read(stream, 0, 10);
        std::remove(path.c_str());
        way.replace(path);

        bool read = true;
        EXPECT_TRUE(silent(Read(stream, 1500, 20, &read)));
        EXPECT_FALSE(read);
        EXPECT_EQ(stream.source.window.frames, 0);
        // The window it held is gone too, and a request over several
        // windows is silence throughout.
        EXPECT_TRUE(silent(Read(stream, 0, 10, &read)));
        EXPECT_FALSE(read);
        read = true;
        // Covers frames -5 to 2494, more than two windows of 1000; the failure must silence all of
        // it and still be reported.
        EXPECT_TRUE(silent(Read(stream, -5, 2500, &read)));
        EXPECT_FALSE(read);

        // Clears the FIFO, directory or link, so that Write creates a regular file; for a link
        // this removes the link, not the device.
        std::filesystem::remove(path);
        dir.Write("gone.wav", image);
        const auto back = Read(stream, 1500, 20, &read);
        EXPECT_TRUE(read);
        // Frame 1519 is the last of the 20, and its right code is at 2 * 1519 + 1 = 3039.
        EXPECT_EQ(back[19].right, codes[2 * 1519 + 1] * 3.051850947599719e-05);
        EXPECT_EQ(stream.source.window.frames, 1000);
    }
}

// A window holds at most 1000 frames, so the 3500 frames need at least four loads within one call,
// and the last 500 frames asked for lie past the data.
TEST(WaveRead, FillsRequestsLongerThanTheWindow) {
    TempDir dir;
    const auto codes = test::NoiseCodes16(3500, 2, 3);
    AswfStream stream = Open(dir.Write("l.wav", test::MakeWav16(100, 2, codes)));  // W = 1000
    const auto frames = Read(stream, 0, 4000);
    for (int i = 0; i < 3500; ++i) {
        ASSERT_EQ(frames[i].left, codes[2 * i] * 3.051850947599719e-05) << i;
        ASSERT_EQ(frames[i].right, codes[2 * i + 1] * 3.051850947599719e-05) << i;
    }
    for (int i = 3500; i < 4000; ++i) ASSERT_EQ(frames[i].left, 0.0) << i;
}

// The file ends inside its third frame: the byte it has counts, the one
// it lacks is silence, and so is everything after it.
TEST(WaveRead, DataClaimBeyondTheFileDecodesAsSilence) {
    TempDir dir;
    std::vector<uint8_t> data = {0x10, 0x00, 0x20, 0x00, 0x7F};  // two mono frames and a half
    AswfStream stream = Open(
        dir.Write("c.wav", WavImage().Fmt({1, 1, 8000, 16}).RawChunk("data", 20, data).Bytes()));
    // The count follows the claim, 20 bytes / 2 per frame, although the file holds only 5.
    EXPECT_EQ(stream.source.frameCount, 10);
    const auto frames = Read(stream, 0, 10);
    EXPECT_EQ(frames[1].left, 32 * 3.051850947599719e-05);
    // The missing high byte counts as 0, so 0x7F alone decodes as code 127.
    EXPECT_EQ(frames[2].left, 127 * 3.051850947599719e-05);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(frames[i].left, 0.0) << i;
}

TEST(WaveRead, PositionsNearTheInt32EndsAreSilence) {
    TempDir dir;
    AswfStream stream =
        Open(dir.Write("e.wav", test::MakeWav16(8000, 2, test::NoiseCodes16(100, 2, 4))));
    // The end of this request, 2147483642 + 20, doesn't fit in int32_t.
    const auto high = Read(stream, INT32_MAX - 5, 20);
    for (const StereoFrame& f : high) EXPECT_EQ(f.left, 0.0);
    const auto low = Read(stream, INT32_MIN, 20);
    for (const StereoFrame& f : low) EXPECT_EQ(f.left, 0.0);
    // Calls ReadWave directly because Read can't size a vector for -5. An empty or negative count
    // succeeds and writes nothing, so the marker stays.
    std::vector<StereoFrame> none(1, kMarker);
    EXPECT_TRUE(ReadWave(stream, 0, 0, none.data()));
    EXPECT_TRUE(ReadWave(stream, 0, -5, none.data()));
    EXPECT_EQ(none[0].left, kMarker.left);
}

}  // namespace
}  // namespace aswf
