// Tempo and key measured on rendered sines through the public header: the
// output lasts 1 / (speed * pitch) of the file and sounds at pitch times its
// frequency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "aswf.h"
#include "compare.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::StreamHandle;
using aswf::test::TempDir;

constexpr int32_t kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

std::vector<int16_t> ToCodes(const std::vector<double>& samples) {
    std::vector<int16_t> codes;
    for (double s : samples) codes.push_back(static_cast<int16_t>(std::lround(s * 32767.0)));
    return codes;
}

std::vector<int16_t> RenderLeft(const StreamHandle& stream, int32_t frames) {
    std::vector<int16_t> left;
    for (int32_t position = 0; position < frames; position += 4096) {
        const auto codes = stream.Render16(position, 4096, 2);
        for (size_t i = 0; i < codes.size(); i += 2) left.push_back(codes[i]);
    }
    left.resize(static_cast<size_t>(frames));
    return left;
}

// Frames up to the last one that still carries the tone.
double SoundingSeconds(const std::vector<int16_t>& left) {
    size_t end = left.size();
    while (end > 0 && std::abs(left[end - 1]) < 2000) --end;
    return static_cast<double>(end) / kRate;
}

double Power(const std::vector<int16_t>& x, size_t from, size_t count, double hz) {
    // Goertzel: the squared magnitude of one DFT term.
    const double k = 2.0 * std::cos(kTwoPi * hz / kRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency within [lo, hi] over one second from `from`.
double DominantHz(const std::vector<int16_t>& x, size_t from, double lo, double hi) {
    double best = lo, bestPower = -1.0;
    for (double hz = lo; hz <= hi; hz += 0.25) {
        const double p = Power(x, from, kRate, hz);
        if (p > bestPower) {
            bestPower = p;
            best = hz;
        }
    }
    return best;
}

TEST(TempoAndKey, DurationAndFrequencyOfARenderedSine) {
    TempDir dir;
    const int32_t frames = 3 * kRate;  // three seconds of 440 Hz
    const auto codes = ToCodes(aswf::test::Sine(kRate, frames, 2, 440.0, 440.0, 0.5));
    const std::string path = dir.Write("sine.wav", aswf::test::MakeWav16(kRate, 2, codes));
    const double tone = std::pow(2.0, 2.0 / 12.0);
    struct Case {
        const char* name;
        double speed, pitch;
    };
    const Case cases[] = {{"tempo x1.25", 1.25, 1.0},
                          {"tempo x0.8", 0.8, 1.0},
                          {"two semitones up, same tempo", 1.0 / tone, tone},
                          {"key and tempo", 1.25 / 1.12, 1.12},
                          {"octave down, half tempo", 1.0, 0.5},
                          {"octave down, same tempo", 2.0, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHandle stream(path);
        ASSERT_EQ(stream.result(), ASWF_OK);
        ASSERT_EQ(AswfSetSpeed(stream.get(), c.speed), ASWF_OK);
        ASSERT_EQ(AswfSetPitch(stream.get(), c.pitch), ASWF_OK);
        const double seconds = 3.0 / (c.speed * c.pitch);
        const auto left = RenderLeft(stream, static_cast<int32_t>((seconds + 0.5) * kRate));
        // The sound may stop up to one block (40 ms of output) early or late.
        EXPECT_NEAR(SoundingSeconds(left), seconds, 0.04);
        const double hz = 440.0 * c.pitch;
        EXPECT_NEAR(DominantHz(left, static_cast<size_t>(seconds / 2 * kRate) - kRate / 2,
                               hz - 40.0, hz + 40.0),
                    hz, 0.5);
    }
}

TEST(TempoAndKey, ResetMakesTheNextBlockPlainInput) {
    TempDir dir;
    const auto codes = aswf::test::NoiseCodes16(20000, 2, 5);
    StreamHandle stream(dir.Write("noise.wav", aswf::test::MakeWav16(kRate, 2, codes)));
    AswfSetSpeed(stream.get(), 1.5);
    stream.Render16(0, 5000, 2);
    AswfClrSts(stream.get());
    const std::vector<int16_t> expected(codes.begin() + 2 * 1500,
                                        codes.begin() + 2 * (1500 + 1764));
    EXPECT_TRUE(aswf::test::SameBits(expected, stream.Render16(1000, 1764, 2)));
}

// Odd speeds at far positions. After a reset the first block is the file's
// own frames from trunc(position * speed), with no tail to fade from: 0
// plays the first frames at every position, a tiny speed nearly so, a
// negative one the file's start only near 0, and a product that is no finite
// 32-bit position gives silence. Every pitch renders without fault (the
// sanitizer builds watch), and where no block has a source, in silence.
TEST(TempoAndKey, OddSpeedsAtFarPositionsPlayTheFramesTheProductNames) {
    TempDir dir;
    constexpr int32_t kFrames = 9000;
    constexpr int32_t kBlock = 1764;  // 40 ms at 44.1 kHz
    const auto file = aswf::test::NoiseCodes16(kFrames, 2, 6);
    StreamHandle stream(dir.Write("n.wav", aswf::test::MakeWav16(kRate, 2, file)));
    const double speeds[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -2.0, 0.0, 3.0e-9};
    const int32_t positions[] = {0, 2147483647 - 100, -2147483647 - 1, 1 << 29};
    for (double speed : speeds) {
        for (int32_t position : positions) {
            SCOPED_TRACE(testing::Message() << "speed " << speed << " at " << position);
            AswfSetSpeed(stream.get(), speed);
            AswfSetPitch(stream.get(), 1.0);
            AswfClrSts(stream.get());
            const double product = static_cast<double>(position) * speed;
            const bool located = product > -2147483649.0 && product < 2147483648.0;
            std::vector<int16_t> expected(2 * kBlock, 0);
            if (located) {
                const auto from = static_cast<int64_t>(product);
                for (int64_t i = 0; i < kBlock; ++i) {
                    if (from + i < 0 || from + i >= kFrames) continue;
                    expected[2 * i] = file[2 * (from + i)];
                    expected[2 * i + 1] = file[2 * (from + i) + 1];
                }
            }
            EXPECT_TRUE(aswf::test::SameBits(expected, stream.Render16(position, kBlock, 2)));
            for (double pitch : {0.25, 0.77, 4.0}) {
                AswfSetPitch(stream.get(), pitch);
                AswfClrSts(stream.get());
                const auto codes = stream.Render16(position, 3000, 2);
                if (!std::isfinite(speed)) {
                    EXPECT_EQ(codes, std::vector<int16_t>(6000, 0)) << "pitch " << pitch;
                }
            }
        }
    }
}

// With a pitch below 1 each request reads one stretched frame past its end,
// and the next may start on that frame's predecessor: the seam between two
// blocks. How the host cuts its requests must change no code and add no
// step; the sine's largest natural step between frames is about 400 codes.
TEST(TempoAndKey, FrontToBackRequestsOfAnySizeMatchOneRequest) {
    TempDir dir;
    const int32_t frames = 8 * kRate;
    const auto codes = ToCodes(aswf::test::Sine(kRate, frames, 2, 220.0, 220.0, 0.5));
    const std::string path = dir.Write("sine.wav", aswf::test::MakeWav16(kRate, 2, codes));
    const auto largestStep = [](const std::vector<int16_t>& stereo) {
        int step = 0;
        for (size_t i = 2; i < stereo.size(); ++i) {
            step = std::max(step, std::abs(stereo[i] - stereo[i - 2]));
        }
        return step;
    };
    struct Setting {
        const char* name;
        double speed, pitch;
    };
    const Setting settings[] = {{"key down a semitone, tempo kept", 1.0595, 0.9439},
                                {"slower and lower", 1.3, 0.8},
                                {"octave down, slower", 0.7, 0.5},
                                {"lowest pitch", 2.5, 0.25}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        const int32_t total = static_cast<int32_t>(frames / (setting.speed * setting.pitch));
        StreamHandle whole(path);
        AswfSetSpeed(whole.get(), setting.speed);
        AswfSetPitch(whole.get(), setting.pitch);
        const auto expected = whole.Render16(0, total, 2);
        const int expectedStep = largestStep(expected);
        ASSERT_LT(expectedStep, 600);

        std::mt19937 random(20261223);
        for (int32_t size : {1, 3, 7, 441, 1000, 1024, 4096, 0}) {
            SCOPED_TRACE(size == 0 ? std::string("random sizes, seed 20261223")
                                   : "requests of " + std::to_string(size));
            StreamHandle pieces(path);
            AswfSetSpeed(pieces.get(), setting.speed);
            AswfSetPitch(pieces.get(), setting.pitch);
            const auto got = pieces.Render16InPieces(total, size, random, 5000);
            EXPECT_TRUE(aswf::test::SameBits(expected, got));
            EXPECT_EQ(largestStep(got), expectedStep);
        }
    }
}

}  // namespace

// The header's rendered length: a file of F frames sounds for about
// F / (speed * pitch) output frames, at most one block (40 ms of output)
// longer, and shorter by at most a block and the 30 ms seek window at the
// rendered tempo, which at slow tempos is many blocks.
TEST(TempoAndKey, TheSoundEndsWithinTheDocumentedLength) {
    TempDir dir;
    constexpr int32_t rate = 8000;
    constexpr int32_t frames = 3 * rate;
    // A sine over an offset: no code of the file is near silence.
    std::vector<int16_t> codes;
    for (int32_t i = 0; i < frames; ++i) {
        const auto code = static_cast<int16_t>(8000 + std::lround(6000.0 * std::sin(0.05 * i)));
        codes.insert(codes.end(), {code, code});
    }
    const std::string path = dir.Write("offset-sine.wav", aswf::test::MakeWav16(rate, 2, codes));
    for (double speed : {0.25, 0.6, 1.0, 1.7, 4.0}) {
        for (double pitch : {0.25, 1.0, 4.0}) {
            SCOPED_TRACE(testing::Message() << "speed " << speed << ", pitch " << pitch);
            const double tempo = speed * pitch;
            const double nominal = frames / tempo;
            const double latest = nominal + 0.04 * rate;
            const double earliest = nominal - (0.04 + 0.03 / tempo) * rate;
            StreamHandle stream(path);
            AswfSetSpeed(stream.get(), speed);
            AswfSetPitch(stream.get(), pitch);
            const auto count = static_cast<int32_t>(latest) + rate;
            const auto rendered = stream.Render16(0, count, 2);
            int32_t end = count;
            while (end > 0 && rendered[2 * static_cast<size_t>(end - 1)] == 0) --end;
            EXPECT_GE(end, earliest);
            EXPECT_LE(end, latest);
        }
    }
}

// Positions before 0 and past the end, as the header gives them for each
// sign of the speed: with a speed above 0 the file plays from 0 on; at
// speed 0 its first frames sound everywhere, before 0 too; with a negative
// speed it plays at negative positions, and positive ones are silence.
TEST(TempoAndKey, WhereTheFileSoundsForEachSignOfTheSpeed) {
    TempDir dir;
    const int32_t frames = 2 * kRate;
    const auto codes = ToCodes(aswf::test::Sine(kRate, frames, 2, 220.0, 220.0, 0.5));
    const std::string path = dir.Write("sine.wav", aswf::test::MakeWav16(kRate, 2, codes));
    const auto sounding = [&](double speed, int32_t position) {
        StreamHandle stream(path);
        AswfSetSpeed(stream.get(), speed);
        const auto rendered = stream.Render16(position, kRate / 2, 2);
        return std::any_of(rendered.begin(), rendered.end(), [](int16_t c) { return c != 0; });
    };
    const struct {
        double speed;
        int32_t position;
        bool sounds;
    } cases[] = {
        {1.5, -kRate, false},     {1.5, kRate / 2, true},    {1.5, 2 * kRate, false},
        {0.0, -3 * kRate, true},  {0.0, 3 * kRate, true},    {-1.5, -kRate, true},
        {-1.5, kRate / 2, false}, {-1.5, -2 * kRate, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sounding(c.speed, c.position), c.sounds)
            << "speed " << c.speed << " at " << c.position;
    }
}
