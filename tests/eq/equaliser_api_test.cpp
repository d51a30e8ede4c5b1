// The equaliser as a host sees it: settings, reset and continuity across
// render requests, through the public header only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "aswf.h"
#include "compare.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::SameBits;
using aswf::test::StreamHandle;
using aswf::test::TempDir;

// With these defaults every band has a non-zero gain and lies below 22050 Hz, half the rate of the
// test files, so all ten shape the sound until a test changes them.
struct Curve {
    double frequenciesHz[10] = {60, 150, 400, 1000, 2500, 6000, 9000, 12000, 15000, 18000};
    double gainsDb[10] = {6, -4, 3, 5, -6, 4, -3, 6, 2, -5};
    double qs[10] = {1, 1, 2, 1, 0.7, 1, 3, 1, 1, 2};
};

// Calls with the same channel count write the same noise, which lets a test compare two streams
// opened from separate calls.
std::string NoiseFile(const TempDir& dir, uint16_t channels) {
    return dir.Write(
        channels == 2 ? "s.wav" : "m.wav",
        aswf::test::MakeWav16(44100, channels, aswf::test::NoiseCodes16(4000, channels, 21)));
}

void SetCurve(const StreamHandle& stream, int32_t enable, const Curve& curve) {
    AswfSetEQPrm(stream.get(), enable, curve.frequenciesHz, curve.gainsDb, curve.qs);
}

// The offset counts interleaved codes, not frames: frame 1000 of a stereo render starts at code
// 2000. It must not exceed the number of codes.
std::vector<int16_t> Tail(const std::vector<int16_t>& codes, size_t from) {
    return std::vector<int16_t>(codes.begin() + static_cast<std::ptrdiff_t>(from), codes.end());
}

TEST(EqApi, NeutralWhenOffOrFlat) {
    TempDir dir;
    const auto path = NoiseFile(dir, 2);
    StreamHandle plain(path);
    const auto file = plain.Render16(0, 4000, 2);

    Curve flat;
    for (double& g : flat.gainsDb) g = 0.0;
    Curve aboveHalfRate;
    // Nine bands sit exactly on half the sample rate and the last one above it. Their gains stay
    // non-zero, so only the frequency can make them neutral.
    for (double& f : aboveHalfRate.frequenciesHz) f = 22050.0;
    aboveHalfRate.frequenciesHz[9] = 40000.0;
    struct Case {
        const char* name;
        int32_t enable;
        Curve curve;
    } cases[] = {
        {"disabled", 0, Curve{}}, {"flat", 1, flat}, {"above half rate", 1, aboveHalfRate}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHandle stream(path);
        SetCurve(stream, c.enable, c.curve);
        EXPECT_TRUE(SameBits(file, stream.Render16(0, 4000, 2)));
    }
    // The full curve has to change the output, otherwise the comparisons above would also pass
    // with an equaliser that does nothing.
    StreamHandle shaped(path);
    SetCurve(shaped, 1, Curve{});
    EXPECT_FALSE(SameBits(file, shaped.Render16(0, 4000, 2)));
}

TEST(EqApi, HistoriesRunOnAcrossRequestsUntilReset) {
    TempDir dir;
    StreamHandle reference(NoiseFile(dir, 2));
    SetCurve(reference, 1, Curve{});
    const auto whole = reference.Render16(0, 2000, 2);

    StreamHandle stream(NoiseFile(dir, 2));
    SetCurve(stream, 1, Curve{});
    const auto first = stream.Render16(0, 1000, 2);
    // 1000 stereo frames are 2000 codes, so the first request must equal the first half of the
    // 2000-frame render.
    EXPECT_TRUE(SameBits(std::vector<int16_t>(whole.begin(), whole.begin() + 2000), first));
    // A repeated position is filtered with the memory of the last request...
    EXPECT_FALSE(SameBits(first, stream.Render16(0, 1000, 2)));
    // ...unless the host resets first; the reset is consumed by one request.
    AswfClrSts(stream.get());
    EXPECT_TRUE(SameBits(first, stream.Render16(0, 1000, 2)));
    // This request continues from the one after the reset. Were the reset applied a second time,
    // the bands would start from rest at frame 1000 and the codes would differ from the
    // uninterrupted render.
    EXPECT_TRUE(SameBits(Tail(whole, 2000), stream.Render16(1000, 1000, 2)));
    // New settings start from rest too, even when they repeat the old ones.
    SetCurve(stream, 1, Curve{});
    EXPECT_TRUE(SameBits(first, stream.Render16(0, 1000, 2)));
}

TEST(EqApi, MonoStreamKeepsASilentRightChannel) {
    TempDir dir;
    StreamHandle stream(NoiseFile(dir, 1));
    // Rendered before the curve is set, so these are the unfiltered codes the left channel is
    // compared with at the end.
    const auto file = stream.Render16(0, 4000, 1);
    SetCurve(stream, 1, Curve{});
    const auto shaped = stream.Render16(0, 4000, 2);
    std::vector<int16_t> left, right;
    for (size_t i = 0; i < shaped.size(); i += 2) {
        left.push_back(shaped[i]);
        right.push_back(shaped[i + 1]);
    }
    // Comparing with exactly 4000 zeros also checks that the two-channel request delivered 8000
    // codes.
    EXPECT_TRUE(SameBits(std::vector<int16_t>(4000, 0), right));
    EXPECT_FALSE(SameBits(file, left));
}

// A float file with one NaN or infinite sample: that frame's code is silence
// or full scale, the channel plays on from the next frame as if the file had
// been silent up to there, the other channel is unchanged, whether the bad
// frame ends a request, begins one or lies inside one.
TEST(EqApi, ANonFiniteSampleAffectsItsFrameOnlyAcrossRequests) {
    TempDir dir;
    const int32_t frames = 6000;
    const auto noise = aswf::test::Noise(frames, 2, 0.5, 33);
    const aswf::test::WavFormat format{3, 2, 44100, 32};
    struct Case {
        const char* name;
        double value;
        int16_t code;
    };
    const Case cases[] = {
        {"NaN", std::nan(""), 0}, {"+inf", INFINITY, 32767}, {"-inf", -INFINITY, -32768}};
    // Frame 2999 ends a request of 3000 or 1000 frames and begins the second request of 2999. With
    // requests of 7 it is the fourth frame of the one starting at 2996, and with 6000 it lies
    // inside the only one.
    const int32_t at = 2999;
    for (int bands : {1, 10}) {
        Curve curve;
        for (int k = bands; k < 10; ++k) curve.gainsDb[k] = 0.0;
        for (const Case& c : cases) {
            auto poisoned = noise;
            poisoned[2 * at] = c.value;
            auto silentUntil = noise;
            // The left channel is zero up to and including the bad frame. Bands at rest stay at
            // rest on zeros, so from frame 3000 this signal gives the output of a restarted
            // channel.
            for (int32_t i = 0; i <= at; ++i) silentUntil[2 * static_cast<size_t>(i)] = 0.0;
            // Each call opens a new stream, so no history leaks between renders. The last request
            // is cut to what remains: with 7 frames per request, 857 requests cover 5999 frames
            // and one frame is left.
            const auto render = [&](const std::vector<double>& samples, int32_t request) {
                StreamHandle stream(dir.Write("f.wav", aswf::test::MakeWav(format, samples)));
                SetCurve(stream, 1, curve);
                std::vector<int16_t> codes;
                for (int32_t position = 0; position < frames; position += request) {
                    const auto part =
                        stream.Render16(position, std::min(request, frames - position), 2);
                    codes.insert(codes.end(), part.begin(), part.end());
                }
                return codes;
            };
            // Both references use a single request, so the loop below also shows that the request
            // size does not alter the codes.
            const auto clean = render(noise, frames);
            const auto restarted = render(silentUntil, frames);
            for (int32_t request : {frames, 3000, 2999, 1000, 7}) {
                SCOPED_TRACE(testing::Message()
                             << bands << " bands, " << c.name << ", requests of " << request);
                const auto got = render(poisoned, request);
                ASSERT_EQ(got.size(), clean.size());
                for (size_t i = 0; i < got.size(); i += 2) {
                    const size_t frame = i / 2;
                    // The expected left code comes from three sources: frame 2998 from the clean
                    // render, 2999 from the case itself and 3000 from the restarted render.
                    const int16_t left = frame < static_cast<size_t>(at)    ? clean[i]
                                         : frame == static_cast<size_t>(at) ? c.code
                                                                            : restarted[i];
                    ASSERT_EQ(got[i], left) << "left of frame " << frame;
                    ASSERT_EQ(got[i + 1], clean[i + 1]) << "right of frame " << frame;
                }
            }
        }
    }
}

}  // namespace
