// The source seen from a host: files that vanish or turn into something else
// during playback, and paths that are no files at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "aswf.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace aswf::test {
namespace {

constexpr int32_t kRate = 8000;
constexpr int32_t kFrames = 30 * kRate;
constexpr int32_t kWindow = 10 * kRate;  // the source's window of raw bytes
constexpr int32_t kRequest = 1024;

struct Playback {
    uint16_t channels;
    double speed;
    int32_t vocalMode;
};

void Configure(const StreamHandle& handle, const Playback& playback) {
    AswfSetSpeed(handle.get(), playback.speed);
    AswfSetVcut(handle.get(), playback.vocalMode, 150.0, 3000.0, 0.35);
}

// The codes of requests of kRequest frames from output position from on.
std::vector<int16_t> RenderFrom(const StreamHandle& handle, int32_t from, int32_t to,
                                uint16_t channels) {
    std::vector<int16_t> codes;
    for (int32_t pos = from; pos < to; pos += kRequest) {
        const auto part = handle.Render16(pos, kRequest, channels);
        codes.insert(codes.end(), part.begin(), part.end());
    }
    return codes;
}

// Deleted or replaced by a FIFO in the middle of a render, the file stops
// sounding once the window of ten seconds it left behind is used up: no
// stage plays again what it still holds from before, and no reload waits
// on the FIFO. What the window still held plays as it would have.
TEST(SourceApi, AFileThatGoesMidRenderFallsSilentAfterItsWindow) {
    const struct {
        const char* name;
        Playback playback;
        bool fifo;
    } cases[] = {
        {"stereo at speed 1.3, removed", {2, 1.3, 0}, false},
        {"stereo at speed 1.3, replaced by a FIFO", {2, 1.3, 0}, true},
        {"stereo at speed 0.8 with vocal cancel, removed", {2, 0.8, 1}, false},
        {"mono with vocal extract, removed", {1, 1.0, 2}, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t ch = c.playback.channels;
        const std::string path = dir.Write(
            "song.wav", MakeWav({1, ch, kRate, 16}, Sine(kRate, kFrames, ch, 220.0, 330.0, 0.5)));
        const auto outputFrames = static_cast<int32_t>(kFrames / c.playback.speed);
        StreamHandle reference(path);
        Configure(reference, c.playback);
        const std::vector<int16_t> expected = RenderFrom(reference, 0, outputFrames, ch);

        StreamHandle handle(path);
        ASSERT_EQ(handle.result(), ASWF_OK);
        Configure(handle, c.playback);
        std::vector<int16_t> codes = handle.Render16(0, kRequest, ch);
        std::remove(path.c_str());
        if (c.fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        const auto rest = RenderFrom(handle, kRequest, outputFrames, ch);
        codes.insert(codes.end(), rest.begin(), rest.end());
        ASSERT_EQ(codes.size(), expected.size());

        // A second of source either side of the window's end covers what
        // the stages read ahead or hold back.
        const auto servedEnd = static_cast<size_t>((kWindow - kRate) / c.playback.speed) * ch;
        const auto silentFrom = static_cast<size_t>((kWindow + kRate) / c.playback.speed) * ch;
        size_t sounding = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (i < servedEnd) {
                ASSERT_EQ(codes[i], expected[i]) << "code " << i;
            }
            if (i >= silentFrom && codes[i] != 0) ++sounding;
        }
        EXPECT_EQ(sounding, 0u) << "of " << codes.size() - silentFrom << " codes after the window";
        std::remove(path.c_str());
    }
}

// Once the file is back, the next reload reads it: after a reset the
// stream renders as a newly opened one.
TEST(SourceApi, AFileThatComesBackIsReadAgain) {
    TempDir dir;
    const std::vector<uint8_t> image =
        MakeWav({1, 2, kRate, 16}, Sine(kRate, kFrames, 2, 220.0, 330.0, 0.5));
    const std::string path = dir.Write("song.wav", image);
    StreamHandle handle(path);
    AswfSetSpeed(handle.get(), 1.3);
    handle.Render16(0, kRequest, 2);
    std::remove(path.c_str());
    // The jump fades out of the last block's continuation over 20 ms
    // (160 frames); what follows has no file to come from.
    const auto gone = handle.Render16(kWindow, kRequest, 2);
    EXPECT_EQ(std::vector<int16_t>(gone.begin() + 2 * 160, gone.end()),
              std::vector<int16_t>(gone.size() - 2 * 160, 0));

    dir.Write("song.wav", image);
    AswfClrSts(handle.get());
    StreamHandle fresh(path);
    AswfSetSpeed(fresh.get(), 1.3);
    const auto back = handle.Render16(kWindow, kRequest, 2);
    EXPECT_EQ(back, fresh.Render16(kWindow, kRequest, 2));
    EXPECT_NE(back, gone);
}

// The vocal stage holds the hop it computed last; one computed while the
// file was gone is not held, so the file's return shows at the same
// positions without a reset, as a fresh handle renders them.
TEST(SourceApi, AVocalHopMadeWhileTheFileWasGoneIsMadeAgain) {
    TempDir dir;
    const std::vector<uint8_t> image =
        MakeWav({1, 2, kRate, 16}, Sine(kRate, kFrames, 2, 220.0, 330.0, 0.5));
    const std::string path = dir.Write("song.wav", image);
    StreamHandle handle(path);
    Configure(handle, {2, 1.0, 1});
    handle.Render16(0, kRequest, 2);
    std::remove(path.c_str());
    const auto gone = handle.Render16(kWindow + 100, kRequest, 2);
    EXPECT_EQ(gone, std::vector<int16_t>(gone.size(), 0));

    dir.Write("song.wav", image);
    StreamHandle fresh(path);
    Configure(fresh, {2, 1.0, 1});
    const auto back = handle.Render16(kWindow + 100, kRequest, 2);
    EXPECT_EQ(back, fresh.Render16(kWindow + 100, kRequest, 2));
    EXPECT_NE(back, gone);
}

// A window that moves keeps the frames it already holds and reads only the
// rest: whatever the move (back or on by less than a window, across the
// end of the data, past the bytes a truncated file holds, by more than a
// window), a request renders the file's codes as a fresh load would.
TEST(SourceApi, AMovedWindowHoldsTheFilesFramesWhateverItKept) {
    TempDir dir;
    const int32_t declared = 25 * kRate;
    const std::vector<int16_t> file = NoiseCodes16(declared, 1, 11);
    const struct {
        const char* name;
        int32_t held;  // frames the file really holds
    } cases[] = {{"whole", declared}, {"truncated at 21 s", 21 * kRate}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = MakeWav16(kRate, 1, file);
        image.resize(image.size() - 2 * static_cast<size_t>(declared - c.held));
        const std::string path = dir.Write("song.wav", image);
        StreamHandle handle(path);
        uint32_t state = 7;
        const auto next = [&state](int32_t below) {
            state = state * 1103515245u + 12345u;
            return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(below));
        };
        int32_t pos = 0;
        for (int request = 0; request < 300; ++request) {
            // Mostly steps of under a window either way, now and then far.
            const int32_t step =
                request % 10 == 9 ? next(2 * kFrames) - kFrames : next(2 * kWindow) - kWindow;
            pos = std::clamp(pos + step, -2 * kRate, declared + 2 * kRate);
            const int32_t count = 1 + (request % 25 == 24 ? next(12 * kRate) : next(2 * kRate));
            const std::vector<int16_t> codes = handle.Render16(pos, count, 1);
            for (int32_t i = 0; i < count; ++i) {
                const int64_t frame = int64_t{pos} + i;
                const int16_t expected =
                    frame >= 0 && frame < c.held ? file[static_cast<size_t>(frame)] : 0;
                ASSERT_EQ(codes[static_cast<size_t>(i)], expected)
                    << "request " << request << " at " << pos << ", frame " << frame;
            }
        }
    }
}

// A FIFO without a writer, or a device, is refused at once: a blocking open
// of the FIFO would never return.
TEST(SourceApi, InitRefusesWhatIsNoRegularFile) {
    TempDir dir;
    const std::string fifo = dir.Path("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {fifo, std::string("/dev/null"), std::string("/dev/zero"), dir.Path("")}) {
        SCOPED_TRACE(path);
        StreamHandle handle(path);
        EXPECT_EQ(handle.result(), ASWF_ERR_OPEN);
        const auto codes = handle.Render16(0, 16, 2);
        EXPECT_EQ(codes, std::vector<int16_t>(codes.size(), 0));
    }
}

}  // namespace
}  // namespace aswf::test
