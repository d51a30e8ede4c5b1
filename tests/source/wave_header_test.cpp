#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "source/wave_source.h"
#include "wav_builder.h"

namespace aswf {
namespace {

using test::TempDir;
using test::WavFormat;
using test::WavImage;
using enum OpenResult;

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> file;
    OpenResult result;
    int32_t frameCount;  // checked when opened
    int32_t dataOffset;  // checked when opened
};

TEST(WaveHeader, AcceptsOrRefusesEachLayout) {
    const WavFormat stereo16{1, 2, 44100, 16};
    const std::vector<HeaderCase> cases = {
        {"canonical", WavImage().Fmt(stereo16).Data(Zeros(400)).Bytes(), kOpened, 100, 44},
        {"partial last frame ignored", WavImage().Fmt(stereo16).Data(Zeros(403)).Bytes(), kOpened,
         100, 44},
        {"odd chunk with pad byte before data",
         WavImage().Fmt(stereo16).Chunk("LIST", Zeros(3)).Data(Zeros(8)).Bytes(), kOpened, 2, 56},
        {"fmt of 18 bytes", WavImage().Fmt(stereo16, 2).Data(Zeros(8)).Bytes(), kOpened, 2, 46},
        {"fmt of 40 bytes", WavImage().Fmt(stereo16, 24).Data(Zeros(8)).Bytes(), kOpened, 2, 68},
        {"later fmt overrides",
         WavImage().Fmt({1, 1, 8000, 8}).Fmt(stereo16).Data(Zeros(8)).Bytes(), kOpened, 2, 68},
        {"extensible tag", WavImage().Fmt({65534, 2, 44100, 16}).Data(Zeros(8)).Bytes(), kNotUsable,
         0, 0},
        {"three channels", WavImage().Fmt({1, 3, 44100, 16}).Data(Zeros(12)).Bytes(), kNotUsable, 0,
         0},
        {"sample rate 0", WavImage().Fmt({1, 2, 0, 16}).Data(Zeros(8)).Bytes(), kNotUsable, 0, 0},
        {"negative sample rate", WavImage().Fmt({1, 2, -44100, 16}).Data(Zeros(8)).Bytes(),
         kNotUsable, 0, 0},
        {"bits below 8", WavImage().Fmt({1, 1, 8000, 4}).Data(Zeros(8)).Bytes(), kNotUsable, 0, 0},
        {"bits with no decoder", WavImage().Fmt({1, 1, 8000, 12}).Data(Zeros(8)).Bytes(),
         kNotUsable, 0, 0},
        {"float of 16 bits", WavImage().Fmt({3, 1, 8000, 16}).Data(Zeros(8)).Bytes(), kNotUsable, 0,
         0},
        {"no data chunk", WavImage().Fmt(stereo16).Bytes(), kNotUsable, 0, 0},
        {"fmt after data", WavImage().Data(Zeros(8)).Fmt(stereo16).Bytes(), kNotUsable, 0, 0},
        {"no fmt chunk", WavImage().Data(Zeros(8)).Bytes(), kNotUsable, 0, 0},
        {"empty data", WavImage().Fmt(stereo16).Data({}).Bytes(), kNotUsable, 0, 0},
        {"data size negative as int32",
         WavImage().Fmt(stereo16).RawChunk("data", 0x80000000u, Zeros(8)).Bytes(), kNotUsable, 0,
         0},
        {"fmt shorter than 16 bytes",
         WavImage().RawChunk("fmt ", 14, Zeros(14)).Data(Zeros(8)).Bytes(), kNotUsable, 0, 0},
        {"chunk size that would wrap a 32-bit walk",
         WavImage().Fmt(stereo16).RawChunk("JUNK", 0xFFFFFFF8u, {}).Data(Zeros(8)).Bytes(),
         kNotUsable, 0, 0},
        {"chunk that runs past the end of the file",
         WavImage().Fmt(stereo16).RawChunk("JUNK", 1000, Zeros(4)).Bytes(), kNotUsable, 0, 0},
        {"sample rate 1 MHz", WavImage().Fmt({1, 1, 1000000, 8}).Data(Zeros(8)).Bytes(), kOpened, 8,
         44},
        {"sample rate above 1 MHz", WavImage().Fmt({1, 1, 1000001, 8}).Data(Zeros(8)).Bytes(),
         kNotUsable, 0, 0},
        {"window larger than 2^31 bytes (past the rate limit)",
         WavImage().Fmt({3, 2, 30000000, 64}).Data(Zeros(16)).Bytes(), kNotUsable, 0, 0},
        {"not RIFF", std::vector<uint8_t>{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
         kNotUsable, 0, 0},
        {"not WAVE", std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},
         kNotUsable, 0, 0},
        {"shorter than a RIFF header", std::vector<uint8_t>{'R', 'I', 'F', 'F'}, kNotUsable, 0, 0},
        {"empty file", {}, kNotUsable, 0, 0},
    };
    TempDir dir;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        AswfStream stream{};
        const std::string path = dir.Write("case.wav", c.file);
        ASSERT_EQ(OpenSource(stream, path.c_str()), c.result);
        if (c.result == kOpened) {
            EXPECT_EQ(stream.source.frameCount, c.frameCount);
            EXPECT_EQ(stream.source.dataOffset, c.dataOffset);
            EXPECT_EQ(stream.source.path, path);
        } else {
            EXPECT_EQ(stream.source.sampleRate, 0);
            EXPECT_TRUE(stream.source.window.bytes.empty());
            EXPECT_EQ(stream.source.path[0], '\0');
        }
    }
}

// The chunk walk as the format describes it, one seek and one read per
// chunk: where the walk ends, and the fields it gathered on the way.
struct PlainWalk {
    bool foundData = false;
    int32_t formatTag = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int64_t dataOffset = 0;
    int32_t dataSize = 0;
};

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

PlainWalk WalkOneChunkAtATime(const std::string& path) {
    PlainWalk walk;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return walk;
    uint8_t riff[12];
    if (std::fread(riff, 1, 12, file) == 12 && std::memcmp(riff, "RIFF", 4) == 0 &&
        std::memcmp(riff + 8, "WAVE", 4) == 0) {
        int64_t offset = 12;
        uint8_t chunk[8];
        while (offset + 8 <= INT32_MAX &&
               std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
               std::fread(chunk, 1, 8, file) == 8) {
            offset += 8;
            const uint32_t size = U32(chunk + 4);
            if (std::memcmp(chunk, "data", 4) == 0) {
                walk.foundData = true;
                walk.dataOffset = offset;
                walk.dataSize = static_cast<int32_t>(size);
                break;
            }
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                uint8_t fmt[16];
                if (size < 16 || std::fread(fmt, 1, 16, file) != 16) break;
                walk.formatTag = fmt[0] | fmt[1] << 8;
                walk.channels = fmt[2] | fmt[3] << 8;
                walk.sampleRate = static_cast<int32_t>(U32(fmt + 4));
                walk.bitsPerSample = fmt[14] | fmt[15] << 8;
            }
            offset += int64_t{size} + (size & 1u);
        }
    }
    std::fclose(file);
    return walk;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Layouts made to meet the buffered walk's corners: runs of empty chunks of
// any length, chunks of odd and even sizes with and without their pad byte,
// chunks whose size skips past their body or past the end of the file,
// stray bytes that move the walk off the grid, several "fmt " chunks, and
// files cut short anywhere. Sizes reach a few hundred KiB, over several
// reads of the walk's buffer.
std::vector<uint8_t> RandomLayout(std::mt19937& rng) {
    const WavFormat formats[] = {
        {1, 2, 44100, 16}, {1, 1, 8000, 8}, {3, 2, 48000, 32}, {1, 2, 96000, 24}};
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto putFmt = [&](std::vector<uint8_t>& file) {
        const auto fmt =
            WavImage().Fmt(formats[below(4)], static_cast<uint16_t>(below(3) * 2)).Bytes();
        file.insert(file.end(), fmt.begin() + 12, fmt.end());
    };
    auto putData = [&](std::vector<uint8_t>& file) {
        file.insert(file.end(), {'d', 'a', 't', 'a'});
        PutU32(file, below(8) == 0 ? 0x80000000u + below(16) : below(100000));
        file.resize(file.size() + below(64), 0x11);
    };
    // Half of the layouts keep the walk on its grid and end in a header.
    const bool tidy = below(2) == 0;
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const uint32_t pieces = 1 + below(40);
    for (uint32_t i = 0; i < pieces; ++i) {
        const uint32_t kind = below(12);
        if (kind <= 3) {
            file.resize(file.size() + 8 * size_t{1 + below(kind <= 1 ? 40 : 12000)}, 0);
        } else if (kind <= 5) {
            putFmt(file);
        } else if (kind <= 8) {
            const char* ids[] = {"LIST", "junk", "fact", "\0\0\0\1"};
            const char* id = ids[below(4)];
            const uint32_t body = below(kind == 6 ? 40 : 9000);
            file.insert(file.end(), id, id + 4);
            PutU32(file, body);
            const bool padded = tidy || below(4) != 0;
            file.resize(file.size() + body + (padded ? body & 1u : 0), 0xA5);
        } else if (kind == 9 && !tidy) {
            // A size beyond the body: the walk skips into what follows, or past the end.
            const uint32_t body = below(64);
            file.insert(file.end(), {'s', 'k', 'i', 'p'});
            PutU32(file, body + below(below(2) == 0 ? 300000 : 0x7FFFFFFF));
            file.resize(file.size() + body, 0);
        } else if (kind == 10 && !tidy) {
            file.resize(file.size() + 1 + below(7), static_cast<uint8_t>(below(256)));
        } else if (kind == 11 && !tidy) {
            putData(file);
        }
    }
    if (tidy) {
        putFmt(file);
        putData(file);
    } else if (below(3) == 0) {
        file.resize(below(static_cast<uint32_t>(file.size())));
    }
    return file;
}

TEST(WaveHeader, EndsEveryWalkWhereOneChunkAtATimeWould) {
    TempDir dir;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const std::string path = dir.Write("layout.wav", RandomLayout(rng));
        const PlainWalk walk = WalkOneChunkAtATime(path);
        AswfStream stream{};
        const OpenResult result = OpenSource(stream, path.c_str());
        // Every "fmt " of the layouts describes a usable coding, so the walk
        // alone decides, with the sign of the data size.
        const bool usable = walk.foundData && walk.formatTag != 0 && walk.dataSize > 0;
        ASSERT_EQ(result, usable ? kOpened : kNotUsable);
        if (result != kOpened) continue;
        EXPECT_EQ(stream.source.formatTag, walk.formatTag);
        EXPECT_EQ(stream.source.channels, walk.channels);
        EXPECT_EQ(stream.source.sampleRate, walk.sampleRate);
        EXPECT_EQ(stream.source.bitsPerSample, walk.bitsPerSample);
        EXPECT_EQ(stream.source.dataOffset, walk.dataOffset);
        const int64_t bytesPerFrame = walk.bitsPerSample / 8 * walk.channels;
        EXPECT_EQ(stream.source.frameCount,
                  std::min<int64_t>(walk.dataSize, INT32_MAX - walk.dataOffset) / bytesPerFrame);
    }
}

// Ten seconds of frame bytes, or the data's frames where they are fewer:
// a short file whose header declares a huge rate holds no more than itself.
TEST(WaveHeader, SizesTheWindowByRateFrameBytesAndTheData) {
    const struct {
        const char* name;
        WavFormat fmt;
        uint32_t dataBytes;
        int32_t frameCount;
        size_t windowBytes;
    } cases[] = {
        {"ten seconds of a longer claim", {1, 2, 44100, 16}, 2000000, 500000, 1764000},
        {"a claim shorter than ten seconds", {1, 2, 44100, 16}, 1000000, 250000, 1000000},
        {"a hundred frames at 1 MHz", {3, 2, 1000000, 64}, 1600, 100, 1600},
        {"a partial frame only", {1, 2, 8000, 24}, 5, 0, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AswfStream stream{};
        const std::string path = dir.Write(
            "w.wav", WavImage().Fmt(c.fmt).RawChunk("data", c.dataBytes, Zeros(16)).Bytes());
        ASSERT_EQ(OpenSource(stream, path.c_str()), kOpened);
        EXPECT_EQ(stream.source.frameCount, c.frameCount);  // follows the claim, not the file
        EXPECT_EQ(stream.source.window.bytes.size(), c.windowBytes);
        EXPECT_EQ(stream.source.window.start, 0);
        EXPECT_EQ(stream.source.window.frames, 0);
        EXPECT_EQ(stream.source.formatTag, c.fmt.formatTag);
        EXPECT_EQ(stream.source.sampleRate, c.fmt.sampleRate);
        EXPECT_EQ(stream.source.bitsPerSample, c.fmt.bitsPerSample);
        EXPECT_EQ(stream.source.channels, c.fmt.channels);
    }
}

TEST(WaveHeader, CountsOnlyFramesWithinTheFirst2GiB) {
    // The claim reaches past byte 2147483647: only frames wholly below it count.
    TempDir dir;
    AswfStream stream{};
    const std::string path = dir.Write(
        "huge.wav",
        WavImage().Fmt({1, 2, 44100, 16}).RawChunk("data", 0x7FFFFFFFu, Zeros(16)).Bytes());
    ASSERT_EQ(OpenSource(stream, path.c_str()), kOpened);
    EXPECT_EQ(stream.source.frameCount, (2147483647 - 44) / 4);
}

TEST(WaveHeader, MissingFileDirectoryAndOverlongPathCannotBeOpened) {
    TempDir dir;
    AswfStream stream{};
    EXPECT_EQ(OpenSource(stream, dir.Path("absent.wav").c_str()), kCannotOpen);
    const std::string longPath = dir.Path(std::string(kPathCapacity, 'a') + ".wav");
    EXPECT_EQ(OpenSource(stream, longPath.c_str()), kPathTooLong);
    EXPECT_EQ(OpenSource(stream, dir.Path("").c_str()), kCannotOpen);  // a directory
    EXPECT_EQ(stream.source.sampleRate, 0);
}

// A FIFO with no writer would make a blocking open wait for ever; devices
// read as endless zeros or as nothing. None of them is a file to play.
TEST(WaveHeader, OnlyRegularFilesOpen) {
    TempDir dir;
    const std::string wav =
        dir.Write("real.wav", WavImage().Fmt({1, 2, 8000, 16}).Data(Zeros(8)).Bytes());
    const std::string fifo = dir.Path("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.Path("link.wav");
    ASSERT_EQ(symlink(wav.c_str(), link.c_str()), 0);
    const std::string fifoLink = dir.Path("pipe-link.wav");
    ASSERT_EQ(symlink(fifo.c_str(), fifoLink.c_str()), 0);
    const struct {
        std::string path;
        OpenResult result;
    } cases[] = {
        {fifo, kCannotOpen},        {fifoLink, kCannotOpen},     {"/dev/null", kCannotOpen},
        {"/dev/zero", kCannotOpen}, {dir.Path(""), kCannotOpen}, {link, kOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AswfStream stream{};
        EXPECT_EQ(OpenSource(stream, c.path.c_str()), c.result);
        EXPECT_EQ(stream.source.frameCount, c.result == kOpened ? 2 : 0);
    }
}

// A file of size bytes holding each piece at its offset and zeros elsewhere.
// Only the pieces are written, so the file takes next to no disk space.
std::string WriteSparse(const TempDir& dir, int64_t size,
                        const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& pieces) {
    const std::string path = dir.Path("sparse.wav");
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        for (const auto& [at, bytes] : pieces) {
            file.seekp(at);
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        if (!file) throw std::runtime_error("cannot write " + path);
    }
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    return path;
}

std::vector<uint8_t> RiffHeader() {
    return {'R', 'I', 'F', 'F', 0xF8, 0xFF, 0xFF, 0x7F, 'W', 'A', 'V', 'E'};
}

// A "fmt " chunk for 16-bit stereo at 8000 Hz, then a data chunk header
// claiming dataSize bytes: the pieces of a header that follows a run of
// empty chunks.
std::vector<uint8_t> FmtAndDataHeader(uint32_t dataSize) {
    std::vector<uint8_t> bytes =
        WavImage().Fmt({1, 2, 8000, 16}).RawChunk("data", dataSize, {}).Bytes();
    bytes.erase(bytes.begin(), bytes.begin() + 12);
    return bytes;
}

struct SparseCase {
    const char* name;
    int64_t size;
    int64_t headerAt;  // where FmtAndDataHeader(400) sits; 0 for none
    OpenResult result;
    int32_t frameCount;  // checked when opened
    int32_t dataOffset;
};

// Zeros after the RIFF header read as empty chunks of 8 bytes each; a walk
// over them must end exactly where one chunk at a time would.
void CheckSparseCases(const std::vector<SparseCase>& cases) {
    TempDir dir;
    for (const SparseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> pieces = {{0, RiffHeader()}};
        if (c.headerAt != 0) pieces.emplace_back(c.headerAt, FmtAndDataHeader(400));
        const std::string path = WriteSparse(dir, c.size, pieces);
        AswfStream stream{};
        ASSERT_EQ(OpenSource(stream, path.c_str()), c.result);
        if (c.result == kOpened) {
            EXPECT_EQ(stream.source.frameCount, c.frameCount);
            EXPECT_EQ(stream.source.dataOffset, c.dataOffset);
        }
        std::remove(path.c_str());
    }
}

TEST(WaveHeader, WalksRunsOfEmptyChunks) {
    constexpr int64_t kMiB = 1 << 20;
    CheckSparseCases({
        {"1 MiB of empty chunks", kMiB, 0, kNotUsable, 0, 0},
        {"256 MiB of empty chunks", 256 * kMiB, 0, kNotUsable, 0, 0},
        {"a header after 61 MiB of empty chunks", 64 * kMiB, 12 + 8 * 8000000, kOpened, 100,
         64000044},
        {"a header right after the RIFF header", 4096, 12, kOpened, 100, 44},
        // Four bytes off the 8-byte grid of the walk: the last empty chunk's
        // size field is the "fmt " identifier, a skip of some 544 MB.
        {"a header off the chunk grid", 64 * kMiB, 16 + 8 * 1000003, kNotUsable, 0, 0},
        // Reads come in 4 KiB first, then 64 KiB: a chunk header across the
        // end of one read, and a "fmt " body beyond the end of another.
        {"a chunk header across a read", 8 * kMiB, 4092, kOpened, 100, 4124},
        {"a fmt body beyond a read", 8 * kMiB, 69620, kOpened, 100, 69652},
    });
}

// A file of 2 GiB of zeros behind the RIFF header, walked as
// 268 million empty chunks up to byte 2^31 - 1, where the walk stops.
TEST(WaveHeader, WalksEmptyChunksUpTo2GiB) {
    constexpr int64_t k2GiB = int64_t{1} << 31;
    CheckSparseCases({
        {"2 GiB of empty chunks", k2GiB, 0, kNotUsable, 0, 0},
        // The data header ends at byte 2147483636, inside the limit; only
        // the 11 bytes below byte 2^31 - 1 count: two frames.
        {"a header just below 2 GiB", k2GiB + 4096, k2GiB - 44, kOpened, 2, 2147483636},
    });
}

}  // namespace
}  // namespace aswf
