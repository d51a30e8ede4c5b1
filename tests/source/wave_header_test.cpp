#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/stream.h"
#include "source/wave_source.h"
#include "wav_builder.h"

namespace aswf {
namespace {

using test::TempDir;
using test::WavFormat;
using test::WavImage;

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> file;
    int32_t result;
    int32_t frameCount;  // checked when result is 0
    int32_t dataOffset;  // checked when result is 0
};

TEST(WaveHeader, AcceptsOrRefusesEachLayout) {
    const WavFormat stereo16{1, 2, 44100, 16};
    const std::vector<HeaderCase> cases = {
        {"canonical", WavImage().Fmt(stereo16).Data(Zeros(400)).Bytes(), 0, 100, 44},
        {"partial last frame ignored", WavImage().Fmt(stereo16).Data(Zeros(403)).Bytes(), 0, 100, 44},
        {"odd chunk with pad byte before data",
         WavImage().Fmt(stereo16).Chunk("LIST", Zeros(3)).Data(Zeros(8)).Bytes(), 0, 2, 56},
        {"fmt of 18 bytes", WavImage().Fmt(stereo16, 2).Data(Zeros(8)).Bytes(), 0, 2, 46},
        {"fmt of 40 bytes", WavImage().Fmt(stereo16, 24).Data(Zeros(8)).Bytes(), 0, 2, 68},
        {"later fmt overrides", WavImage().Fmt({1, 1, 8000, 8}).Fmt(stereo16).Data(Zeros(8)).Bytes(), 0, 2, 68},
        {"extensible tag", WavImage().Fmt({65534, 2, 44100, 16}).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"three channels", WavImage().Fmt({1, 3, 44100, 16}).Data(Zeros(12)).Bytes(), 2, 0, 0},
        {"sample rate 0", WavImage().Fmt({1, 2, 0, 16}).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"negative sample rate", WavImage().Fmt({1, 2, -44100, 16}).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"bits below 8", WavImage().Fmt({1, 1, 8000, 4}).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"bits with no decoder", WavImage().Fmt({1, 1, 8000, 12}).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"float of 16 bits", WavImage().Fmt({3, 1, 8000, 16}).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"no data chunk", WavImage().Fmt(stereo16).Bytes(), 2, 0, 0},
        {"fmt after data", WavImage().Data(Zeros(8)).Fmt(stereo16).Bytes(), 2, 0, 0},
        {"no fmt chunk", WavImage().Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"empty data", WavImage().Fmt(stereo16).Data({}).Bytes(), 2, 0, 0},
        {"data size negative as int32",
         WavImage().Fmt(stereo16).RawChunk("data", 0x80000000u, Zeros(8)).Bytes(), 2, 0, 0},
        {"fmt shorter than 16 bytes",
         WavImage().RawChunk("fmt ", 14, Zeros(14)).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"chunk size that would wrap a 32-bit walk",
         WavImage().Fmt(stereo16).RawChunk("JUNK", 0xFFFFFFF8u, {}).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"chunk that runs past the end of the file",
         WavImage().Fmt(stereo16).RawChunk("JUNK", 1000, Zeros(4)).Bytes(), 2, 0, 0},
        {"sample rate 1 MHz", WavImage().Fmt({1, 1, 1000000, 8}).Data(Zeros(8)).Bytes(), 0, 8, 44},
        {"sample rate above 1 MHz", WavImage().Fmt({1, 1, 1000001, 8}).Data(Zeros(8)).Bytes(), 2, 0, 0},
        {"window larger than 2^31 bytes",
         WavImage().Fmt({3, 2, 30000000, 64}).Data(Zeros(16)).Bytes(), 2, 0, 0},
        {"not RIFF", std::vector<uint8_t>{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 2, 0, 0},
        {"not WAVE", std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, 2, 0, 0},
        {"shorter than a RIFF header", std::vector<uint8_t>{'R', 'I', 'F', 'F'}, 2, 0, 0},
        {"empty file", {}, 2, 0, 0},
    };
    TempDir dir;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        AswfStream stream{};
        const std::string path = dir.Write("case.wav", c.file);
        ASSERT_EQ(ParseWaveHeader(stream, path.c_str()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(stream.frameCount, c.frameCount);
            EXPECT_EQ(stream.dataOffset, c.dataOffset);
            EXPECT_EQ(stream.path, path);
        } else {
            EXPECT_EQ(stream.sampleRate, 0);
            EXPECT_TRUE(stream.cache.empty());
            EXPECT_EQ(stream.path[0], '\0');
        }
    }
}

TEST(WaveHeader, SizesTheWindowByRateAndFrameBytes) {
    TempDir dir;
    AswfStream stream{};
    const std::string path =
        dir.Write("big.wav", WavImage().Fmt({1, 2, 44100, 16}).RawChunk("data", 1000000, Zeros(16)).Bytes());
    ASSERT_EQ(ParseWaveHeader(stream, path.c_str()), 0);
    EXPECT_EQ(stream.frameCount, 250000);  // follows the claim, not the file
    EXPECT_EQ(BytesPerFrame(stream), 4);
    EXPECT_EQ(stream.cache.size(), 1764000u);
    EXPECT_EQ(stream.cacheStart, 0);
    EXPECT_EQ(stream.cacheFrames, 0);
    EXPECT_EQ(stream.formatTag, 1);
    EXPECT_EQ(stream.sampleRate, 44100);
    EXPECT_EQ(stream.bitsPerSample, 16);
    EXPECT_EQ(stream.channels, 2);
}

TEST(WaveHeader, CountsOnlyFramesWithinTheFirst2GiB) {
    // The claim reaches past byte 2147483647: only frames wholly below it count.
    TempDir dir;
    AswfStream stream{};
    const std::string path =
        dir.Write("huge.wav", WavImage().Fmt({1, 2, 44100, 16}).RawChunk("data", 0x7FFFFFFFu, Zeros(16)).Bytes());
    ASSERT_EQ(ParseWaveHeader(stream, path.c_str()), 0);
    EXPECT_EQ(stream.frameCount, (2147483647 - 44) / 4);
}

TEST(WaveHeader, MissingFileDirectoryAndOverlongPathCannotBeOpened) {
    TempDir dir;
    AswfStream stream{};
    EXPECT_EQ(ParseWaveHeader(stream, dir.Path("absent.wav").c_str()), 1);
    const std::string longPath = dir.Path(std::string(300, 'a') + ".wav");
    EXPECT_EQ(ParseWaveHeader(stream, longPath.c_str()), 1);
    EXPECT_EQ(ParseWaveHeader(stream, dir.Path("").c_str()), 1);  // a directory
    EXPECT_EQ(stream.sampleRate, 0);
}

}  // namespace
}  // namespace aswf
