// Vocal cancel and extract as a host sees them: how deep the centre of a
// stereo mix is cut, and rendered codes that never depend on the order of
// the requests or on a reset before them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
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

constexpr double kTwoPi = 6.283185307179586;

struct Tone {
    double hz;
    double leftAmplitude;
    double rightAmplitude;
};

// Interleaved tones plus quiet noise that differs between the channels, as
// a real mix has.
std::vector<double> Mix(int32_t rate, int32_t frames, const std::vector<Tone>& tones) {
    const auto noise = aswf::test::Noise(frames, 2, 0.01, 5);
    std::vector<double> mix(noise);
    for (int32_t i = 0; i < frames; ++i) {
        for (const Tone& t : tones) {
            const double s = std::sin(kTwoPi * t.hz * i / rate);
            mix[2 * i] += t.leftAmplitude * s;
            mix[2 * i + 1] += t.rightAmplitude * s;
        }
    }
    return mix;
}

// Amplitude of one frequency in one channel of 16-bit codes, over a stretch
// of whole periods.
double Amplitude(const std::vector<int16_t>& codes, int32_t channel, int32_t rate, double hz,
                 int32_t from, int32_t frames) {
    double c = 0.0, s = 0.0;
    for (int32_t i = from; i < from + frames; ++i) {
        const double x = codes[2 * i + channel] / 32767.0;
        c += x * std::cos(kTwoPi * hz * i / rate);
        s += x * std::sin(kTwoPi * hz * i / rate);
    }
    return 2.0 * std::sqrt(c * c + s * s) / frames;
}

TEST(VocalApi, CancelRemovesTheCentreAndKeepsTheSides) {
    const int32_t rate = 44100, frames = 3 * rate;
    const std::vector<Tone> tones = {
        {441.0, 0.25, 0.25},  // the voice, panned centre
        {661.5, 0.1, 0.1},
        {1102.5, 0.25, 0.0},  // hard left
        {1764.0, 0.0, 0.25},  // hard right
    };
    TempDir dir;
    StreamHandle stream(
        dir.Write("mix.wav", aswf::test::MakeWav({1, 2, rate, 16}, Mix(rate, frames, tones))));
    ASSERT_EQ(stream.result(), ASWF_OK);

    struct Expectation {
        int32_t mode;
        double centreAtMost, centreAtLeast, sideAtMost, sideAtLeast;
    };
    // Cancel cuts the centre by 40 dB; a side part loses a little where the
    // other channel's noise happens to line up in phase with it.
    for (const Expectation& e :
         {Expectation{1, 0.01, 0.0, 1.05, 0.7}, Expectation{2, 1.05, 0.95, 0.25, 0.0}}) {
        SCOPED_TRACE(e.mode);
        AswfSetVcut(stream.get(), e.mode, 150.0, 14000.0, 0.3490658503988659);
        const auto codes = stream.Render16InPieces(frames, 4096);
        // One second in the middle: 441 periods of the voice.
        for (int32_t channel : {0, 1}) {
            for (const Tone& t : tones) {
                const double input = channel == 0 ? t.leftAmplitude : t.rightAmplitude;
                if (input == 0.0) continue;
                const double ratio = Amplitude(codes, channel, rate, t.hz, rate, rate) / input;
                SCOPED_TRACE(testing::Message()
                             << t.hz << " Hz, channel " << channel << ": " << ratio);
                if (t.leftAmplitude == t.rightAmplitude) {
                    EXPECT_LE(ratio, e.centreAtMost);
                    EXPECT_GE(ratio, e.centreAtLeast);
                } else {
                    EXPECT_LE(ratio, e.sideAtMost);
                    EXPECT_GE(ratio, e.sideAtLeast);
                }
            }
        }
    }
}

class VocalOrderTest : public testing::Test {
protected:
    static constexpr int32_t kRate = 8000;  // blocks of 1024, hops of 512
    static constexpr int32_t kHalf = 512;
    static constexpr int32_t kFrames = 6000;

    void SetUp() override {
        const std::vector<Tone> tones = {{250.0, 0.3, 0.3}, {410.0, 0.2, 0.05}, {1330.0, 0.0, 0.2}};
        stream_ = std::make_unique<StreamHandle>(dir_.Write(
            "o.wav", aswf::test::MakeWav({1, 2, kRate, 16}, Mix(kRate, kFrames, tones))));
        ASSERT_EQ(stream_->result(), ASWF_OK);
        AswfSetVcut(stream_->get(), 1, 150.0, 14000.0, 0.3490658503988659);
    }

    // Codes of a forward run from `start` in requests of `request` frames.
    std::vector<int16_t> Forward(int32_t start, int32_t length, int32_t request) {
        AswfClrSts(stream_->get());
        std::vector<int16_t> codes;
        for (int32_t pos = start; pos < start + length; pos += request) {
            const auto part = stream_->Render16(pos, request, 2);
            codes.insert(codes.end(), part.begin(), part.end());
        }
        codes.resize(2 * static_cast<size_t>(length));
        return codes;
    }

    TempDir dir_;
    std::unique_ptr<StreamHandle> stream_;
};

TEST_F(VocalOrderTest, JumpsInAnyOrderGiveTheForwardRunsCodes) {
    const auto forward = Forward(0, kFrames, 4096);
    std::mt19937 random(21);
    for (int request = 0; request < 80; ++request) {
        const int32_t count = std::uniform_int_distribution<int32_t>(1, 3000)(random);
        const int32_t pos = std::uniform_int_distribution<int32_t>(0, kFrames - count)(random);
        const std::vector<int16_t> expected(forward.begin() + 2 * pos,
                                            forward.begin() + 2 * (pos + count));
        ASSERT_TRUE(SameBits(expected, stream_->Render16(pos, count, 2)))
            << "request " << request << " at " << pos << " for " << count;
    }
}

// Every position from three hops before the start to three hops into the
// file, each read alone right after a reset, matches a forward run that
// came from before the start.
TEST_F(VocalOrderTest, AForwardRunFromBeforeTheStartEqualsAJumpAfterAResetEverywhere) {
    const int32_t start = -3 * kHalf;
    const auto forward = Forward(start, 6 * kHalf, 100);
    std::vector<int16_t> jumped;
    for (int32_t pos = start; pos < 3 * kHalf; ++pos) {
        AswfClrSts(stream_->get());
        const auto code = stream_->Render16(pos, 1, 2);
        jumped.insert(jumped.end(), code.begin(), code.end());
    }
    EXPECT_TRUE(SameBits(forward, jumped));
}

TEST_F(VocalOrderTest, TheHighEngineGivesTheForwardRunsCodesInAnyOrder) {
    AswfSetQuality(stream_->get(), ASWF_QUALITY_HIGH);
    const int32_t start = -4000;
    const auto forward = Forward(start, kFrames - start, 4096);
    std::mt19937 random(22);
    for (int request = 0; request < 60; ++request) {
        const int32_t count = std::uniform_int_distribution<int32_t>(1, 3000)(random);
        const int32_t pos = std::uniform_int_distribution<int32_t>(start, kFrames - count)(random);
        if (request % 5 == 0) AswfClrSts(stream_->get());
        const auto at = forward.begin() + 2 * (pos - start);
        const std::vector<int16_t> expected(at, at + 2 * count);
        ASSERT_TRUE(SameBits(expected, stream_->Render16(pos, count, 2)))
            << "request " << request << " (seed 22) at " << pos << " for " << count;
    }
}

// The high engine tells a part panned by level from the centre: the exact
// engine, which looks at the phase alone, removes it with the voice.
TEST(VocalApi, TheHighEngineKeepsPartsPannedByLevelAndRemovesTheCentre) {
    const int32_t rate = 44100, frames = 3 * rate;
    const std::vector<Tone> tones = {
        {441.0, 0.25, 0.25},   // the voice, panned centre
        {661.5, 0.18, 0.08},   // 30 % left: L 0.9, R 0.4
        {1102.5, 0.16, 0.12},  // 15 % left: L 0.8, R 0.6
        {1764.0, 0.0, 0.2},    // hard right
    };
    TempDir dir;
    StreamHandle stream(
        dir.Write("mix.wav", aswf::test::MakeWav({1, 2, rate, 16}, Mix(rate, frames, tones))));
    ASSERT_EQ(stream.result(), ASWF_OK);
    struct Expectation {
        int32_t quality, mode;
        double centreAtMost, centreAtLeast, pannedAtMost, pannedAtLeast;
    };
    // Within 1 dB is 0.89 ... 1.12 in amplitude.
    for (const Expectation& e : {Expectation{ASWF_QUALITY_HIGH, 1, 0.02, 0.0, 1.12, 0.89},
                                 Expectation{ASWF_QUALITY_HIGH, 2, 1.02, 0.98, 0.05, 0.0},
                                 Expectation{ASWF_QUALITY_EXACT, 1, 0.02, 0.0, 0.1, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "quality " << e.quality << ", mode " << e.mode);
        AswfSetQuality(stream.get(), e.quality);
        AswfSetVcut(stream.get(), e.mode, 150.0, 14000.0, 0.3490658503988659);
        const auto codes = stream.Render16InPieces(frames, 4096);
        for (int32_t channel : {0, 1}) {
            for (const Tone& t : tones) {
                const double input = channel == 0 ? t.leftAmplitude : t.rightAmplitude;
                if (input == 0.0) continue;
                const double ratio = Amplitude(codes, channel, rate, t.hz, rate, rate) / input;
                SCOPED_TRACE(testing::Message()
                             << t.hz << " Hz, channel " << channel << ": " << ratio);
                if (t.leftAmplitude == t.rightAmplitude) {
                    EXPECT_LE(ratio, e.centreAtMost);
                    EXPECT_GE(ratio, e.centreAtLeast);
                } else if (t.leftAmplitude != 0.0 && t.rightAmplitude != 0.0) {
                    EXPECT_LE(ratio, e.pannedAtMost);
                    EXPECT_GE(ratio, e.pannedAtLeast);
                }
            }
        }
    }
}

// Cancel keeps what extract takes, so the two add up to the input from the
// first frame to the last: each rounds to a code, hence one code apart.
TEST(VocalApi, TheHighEnginesCancelAndExtractAddUpToTheInput) {
    const int32_t rate = 8000, frames = 20000;
    const std::vector<Tone> tones = {{250.0, 0.3, 0.3}, {410.0, 0.2, 0.05}, {1330.0, 0.0, 0.2}};
    TempDir dir;
    StreamHandle stream(
        dir.Write("s.wav", aswf::test::MakeWav({1, 2, rate, 16}, Mix(rate, frames, tones))));
    ASSERT_EQ(stream.result(), ASWF_OK);
    const auto input = stream.Render16(0, frames, 2);
    AswfSetQuality(stream.get(), ASWF_QUALITY_HIGH);
    AswfSetVcut(stream.get(), 1, 150.0, 3500.0, 0.3490658503988659);
    const auto cancelled = stream.Render16(0, frames, 2);
    AswfSetVcut(stream.get(), 2, 150.0, 3500.0, 0.3490658503988659);
    AswfClrSts(stream.get());
    const auto extracted = stream.Render16(0, frames, 2);
    std::vector<int32_t> sum(input.size());
    for (size_t i = 0; i < sum.size(); ++i) sum[i] = cancelled[i] + extracted[i];
    EXPECT_TRUE(aswf::test::SamplesNear(input, sum, 1.0));
    EXPECT_FALSE(aswf::test::SamplesNear(input, cancelled, 100.0))
        << "the centre must be a real part";
}

// A NaN or an infinity in a float file. The high engine takes it as
// silence before its transform: every code is the one the file gives with
// that sample 0, where the sample would otherwise silence both channels of
// the four blocks that hold it. The exact engine's two blocks that hold it
// lose that channel: hops h - 1 to h + 1 around its hop h, 6144 frames at
// 44.1 kHz, are silent in it, and nothing outside them changes.
TEST(VocalApi, ANonFiniteSampleCostsTheHighEngineOneSampleAndTheExactOneItsBlocks) {
    const int32_t rate = 44100, frames = 2 * rate, at = 50000, hop = 2048;
    const auto clean = aswf::test::CentredMix(rate, frames);
    const double inf = std::numeric_limits<double>::infinity();
    TempDir dir;
    const aswf::test::WavFormat format{3, 2, rate, 32};
    auto zeroed = clean;
    for (const int32_t channel : {0, 1}) {
        zeroed[2 * at + channel] = 0.0;
        const std::string zeroPath = dir.Write("z.wav", aswf::test::MakeWav(format, zeroed));
        zeroed[2 * at + channel] = clean[2 * at + channel];
        for (const double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
            auto samples = clean;
            samples[2 * at + channel] = bad;
            const std::string badPath = dir.Write("b.wav", aswf::test::MakeWav(format, samples));
            const std::string cleanPath = dir.Write("c.wav", aswf::test::MakeWav(format, clean));
            for (const int32_t mode : {1, 2}) {
                SCOPED_TRACE(testing::Message()
                             << "channel " << channel << ", " << bad << ", mode " << mode);
                const auto render = [&](const std::string& path, int32_t quality) {
                    StreamHandle stream(path);
                    AswfSetQuality(stream.get(), quality);
                    AswfSetVcut(stream.get(), mode, 150.0, 14000.0, ASWF_DEFAULT_PHASE_LIMIT);
                    return stream.Render16(0, frames, 2);
                };
                EXPECT_TRUE(SameBits(render(zeroPath, ASWF_QUALITY_HIGH),
                                     render(badPath, ASWF_QUALITY_HIGH)));

                const auto exact = render(badPath, ASWF_QUALITY_EXACT);
                const auto exactClean = render(cleanPath, ASWF_QUALITY_EXACT);
                const int32_t from = (at / hop - 1) * hop, to = (at / hop + 2) * hop;
                int32_t lost = 0, changedOutside = 0;
                for (int32_t i = 0; i < frames; ++i) {
                    for (const int32_t c : {0, 1}) {
                        const size_t k = 2 * static_cast<size_t>(i) + static_cast<size_t>(c);
                        if (i < from || i >= to) {
                            changedOutside += exact[k] != exactClean[k];
                        } else if (c == channel) {
                            lost += exact[k] == 0;
                        }
                    }
                }
                EXPECT_EQ(changedOutside, 0);
                EXPECT_EQ(lost, to - from);
            }
        }
    }
}

}  // namespace
