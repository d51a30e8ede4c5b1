// The high-quality stretch through the public header: its figures on drum
// hits, a held tone and a sweep at every tempo and key the engine is judged
// at (the rules of each figure are in stretch_quality.h), and the promises
// it shares with the exact engine: request cuts, jumps and resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "aswf.h"
#include "compare.h"
#include "stream_handle.h"
#include "stretch_quality.h"
#include "wav_builder.h"

namespace {

using aswf::test::Material;
using aswf::test::StreamHandle;
using aswf::test::TempDir;

constexpr int32_t kRate = 44100;

struct Setting {
    const char* name;
    double speed, pitch;
    double tempo() const { return speed * pitch; }
};

const double kDown3 = 0.8408964152537145;  // 2^(-3/12)

// The material as a 16-bit file, and its samples as the file holds them.
std::string WriteMaterial(const TempDir& dir, Material& m) {
    std::vector<int16_t> codes;
    for (double x : m.samples) codes.push_back(static_cast<int16_t>(std::lround(x * 32767.0)));
    for (size_t i = 0; i < codes.size(); ++i) m.samples[i] = codes[i] / 32767.0;
    std::string name = m.name + ".wav";
    std::replace(name.begin(), name.end(), ' ', '_');
    return dir.Write(name, aswf::test::MakeWav16(m.sampleRate, 2, codes));
}

void Apply(AswfHandle h, int32_t quality, const Setting& s) {
    ASSERT_EQ(AswfSetQuality(h, quality), ASWF_OK);
    AswfSetSpeed(h, s.speed);
    ASSERT_EQ(AswfSetPitch(h, s.pitch), ASWF_OK);
}

// The whole file and 0.3 s more, in requests of 4096 frames, as (left +
// right) / 2.
std::vector<double> RenderMono(const std::string& path, int32_t quality, const Setting& s,
                               int64_t frames) {
    StreamHandle stream(path);
    Apply(stream.get(), quality, s);
    const auto total = static_cast<int32_t>(static_cast<double>(frames) / s.tempo() + 0.3 * kRate);
    std::vector<double> mono;
    for (int32_t pos = 0; pos < total; pos += 4096) {
        const auto codes = stream.Render16(pos, std::min(4096, total - pos), 2);
        for (size_t i = 0; i < codes.size(); i += 2)
            mono.push_back(0.5 * (codes[i] + codes[i + 1]) / 32767.0);
    }
    return mono;
}

TEST(HighStretch, MeetsItsTargetsAtEveryTempoAndKey) {
    TempDir dir;
    std::vector<Material> drums = {aswf::test::DrumHits(kRate, 0.25, 16),
                                   aswf::test::DrumHits(kRate, 0.4, 12)};
    std::vector<std::string> drumPaths;
    for (Material& m : drums) drumPaths.push_back(WriteMaterial(dir, m));
    Material tone = aswf::test::HeldTone(kRate, 3.0);
    const std::string tonePath = WriteMaterial(dir, tone);
    const double sweepSeconds = 6.0;
    Material sweep = aswf::test::Sweep(kRate, sweepSeconds);
    const std::string sweepPath = WriteMaterial(dir, sweep);

    const Setting settings[] = {{"tempo 0.5", 0.5, 1.0}, {"tempo 0.75", 0.75, 1.0},
                                {"tempo 0.9", 0.9, 1.0}, {"tempo 1.25", 1.25, 1.0},
                                {"tempo 1.5", 1.5, 1.0}, {"key -3", 1.0 / kDown3, kDown3}};
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        const bool keyChange = s.pitch != 1.0;
        for (size_t k = 0; k < drums.size(); ++k) {
            SCOPED_TRACE(drums[k].name);
            const int64_t frames = static_cast<int64_t>(drums[k].samples.size() / 2);
            const auto mono = RenderMono(drumPaths[k], ASWF_QUALITY_HIGH, s, frames);
            const auto f = aswf::test::MeasureHits(drums[k], mono, s.tempo());
            EXPECT_EQ(f.missing, 0);
            // The input's own lies at about -38 dB.
            EXPECT_LE(f.worstPreDb, -35.0);
            EXPECT_NEAR(aswf::test::LengthErrorMs(mono, kRate, frames, s.tempo(), 5e-4), 0.0, 1.0);
            // A key change resamples the attacks too: they rise more slowly
            // by 1 / pitch, and the exact engine's timing is the measure.
            if (keyChange) continue;
            EXPECT_LE(f.worstRiseExcessMs, 1.0);
            EXPECT_NEAR(f.secondShare, f.inputSecondShare, 0.05);
            EXPECT_LE(f.worstTimingMs, s.tempo() == 0.5 ? 25.0 : 10.0);
        }
        const int64_t toneFrames = static_cast<int64_t>(tone.samples.size() / 2);
        const auto toneHigh = RenderMono(tonePath, ASWF_QUALITY_HIGH, s, toneFrames);
        const auto toneExact = RenderMono(tonePath, ASWF_QUALITY_EXACT, s, toneFrames);
        const double cents =
            1200.0 * std::log2(aswf::test::ToneHz(toneHigh, kRate, 440.0 * s.pitch) /
                               aswf::test::ToneHz(toneExact, kRate, 440.0 * s.pitch));
        EXPECT_NEAR(cents, 0.0, 1.0);
        EXPECT_NEAR(aswf::test::LengthErrorMs(toneHigh, kRate, toneFrames, s.tempo(), 5e-4), 0.0,
                    1.0);

        const int64_t sweepFrames = static_cast<int64_t>(sweep.samples.size() / 2);
        const auto sweepHigh = RenderMono(sweepPath, ASWF_QUALITY_HIGH, s, sweepFrames);
        const auto sweepExact = RenderMono(sweepPath, ASWF_QUALITY_EXACT, s, sweepFrames);
        EXPECT_LE(
            aswf::test::SweepOffFrequencyDb(sweepHigh, kRate, sweepSeconds, s.tempo(), s.pitch),
            aswf::test::SweepOffFrequencyDb(sweepExact, kRate, sweepSeconds, s.tempo(), s.pitch));
    }
}

// Pitches below 1 make each request start one stretched frame back, at the
// seam between two blocks; 96 kHz takes a coarser first pass of the search.
TEST(HighStretch, FrontToBackRequestsOfAnySizeMatchOneRequest) {
    TempDir dir;
    struct Case {
        const char* name;
        int32_t rate;
        Setting setting;
    };
    const Case cases[] = {{"tempo 0.75", kRate, {"", 0.75, 1.0}},
                          {"tempo 1.5", kRate, {"", 1.5, 1.0}},
                          {"key -3", kRate, {"", 1.0 / kDown3, kDown3}},
                          {"key +4, slower", kRate, {"", 0.7, 1.2599210498948732}},
                          {"tempo 0.6 at 96 kHz", 96000, {"", 0.6, 1.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material m = aswf::test::DrumHits(c.rate, 0.25, 6);
        const std::string path = WriteMaterial(dir, m);
        const auto total =
            static_cast<int32_t>(static_cast<double>(m.samples.size() / 2) / c.setting.tempo());
        StreamHandle whole(path);
        Apply(whole.get(), ASWF_QUALITY_HIGH, c.setting);
        const auto expected = whole.Render16(0, total, 2);
        std::mt19937 random(20260119);
        for (int32_t size : {1, 7, 441, 4096, 0}) {
            SCOPED_TRACE(size == 0 ? std::string("random sizes, seed 20260119")
                                   : "requests of " + std::to_string(size));
            StreamHandle pieces(path);
            Apply(pieces.get(), ASWF_QUALITY_HIGH, c.setting);
            const auto got = pieces.Render16InPieces(total, size, random, 5000);
            EXPECT_TRUE(aswf::test::SameBits(expected, got));
        }
    }
}

// The first output frame at which a render from 0 and one that jumped
// must agree again: 2 ms into the first hit after a source position.
int32_t RejoinAt(const Material& m, double sourceSeconds, const Setting& s) {
    for (int64_t hit : m.hitFrames) {
        if (static_cast<double>(hit) >= sourceSeconds * m.sampleRate)
            return static_cast<int32_t>((static_cast<double>(hit) + 0.002 * m.sampleRate) /
                                        s.tempo());
    }
    return INT_MAX;
}

TEST(HighStretch, AfterAJumpOrAResetTheRenderRejoinsTheContinuousOneByTheNextHit) {
    TempDir dir;
    Material m = aswf::test::DrumHits(kRate, 0.4, 8);
    const std::string path = WriteMaterial(dir, m);
    const Setting settings[] = {
        {"tempo 0.75", 0.75, 1.0}, {"tempo 1.5", 1.5, 1.0}, {"key -3", 1.0 / kDown3, kDown3}};
    for (const Setting& s : settings) {
        for (bool reset : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.name << (reset ? ", reset" : ", jump"));
            const auto total =
                static_cast<int32_t>(static_cast<double>(m.samples.size() / 2) / s.tempo());
            StreamHandle continuous(path);
            Apply(continuous.get(), ASWF_QUALITY_HIGH, s);
            const auto expected = continuous.Render16(0, total, 2);
            StreamHandle jumped(path);
            Apply(jumped.get(), ASWF_QUALITY_HIGH, s);
            jumped.Render16(0, 20000, 2);
            jumped.Render16(total / 2, 3000, 2);
            if (reset) AswfClrSts(jumped.get());
            // From between two hits (1.0 s of the file) to the end.
            const auto from = static_cast<int32_t>(1.0 * kRate / s.tempo());
            const auto got = jumped.Render16(from, total - from, 2);
            const int32_t rejoin = RejoinAt(m, 1.0, s);
            ASSERT_LT(rejoin, total);
            const std::vector<int16_t> tail(expected.begin() + 2 * from, expected.end());
            // From the next hit on, the render is the continuous one.
            EXPECT_TRUE(aswf::test::SameBits(
                std::vector<int16_t>(tail.begin() + 2 * (rejoin - from), tail.end()),
                std::vector<int16_t>(got.begin() + 2 * (rejoin - from), got.end())));
        }
    }
}

// The header's bound: a block depends on the file from 0.3 s before to
// 0.3 s after its own position in it, and on the frames back to the last
// reset, which the next attack's frames are.
TEST(HighStretch, AHitAddedToTheFileChangesTheRenderOnlyNearIt) {
    TempDir dir;
    Material plain = aswf::test::DrumHits(kRate, 0.4, 8);
    Material added = plain;
    added.name += " and one";
    // A snare halfway between the fourth and the fifth hit.
    const int64_t at = (plain.hitFrames[3] + plain.hitFrames[4]) / 2;
    Material one = aswf::test::DrumHits(kRate, 0.4, 2);
    for (int64_t i = 0; i < static_cast<int64_t>(0.17 * kRate); ++i) {
        for (int c = 0; c < 2; ++c) {
            added.samples[static_cast<size_t>(2 * (at + i) + c)] +=
                one.samples[static_cast<size_t>(2 * (one.hitFrames[1] + i) + c)];
        }
    }
    const std::string plainPath = WriteMaterial(dir, plain);
    const std::string addedPath = WriteMaterial(dir, added);
    const double atSeconds = static_cast<double>(at) / kRate;
    for (const Setting& s : {Setting{"tempo 0.75", 0.75, 1.0}, Setting{"tempo 1.5", 1.5, 1.0},
                             Setting{"key -3", 1.0 / kDown3, kDown3}}) {
        SCOPED_TRACE(s.name);
        const int64_t frames = static_cast<int64_t>(plain.samples.size() / 2);
        const auto a = RenderMono(plainPath, ASWF_QUALITY_HIGH, s, frames);
        const auto b = RenderMono(addedPath, ASWF_QUALITY_HIGH, s, frames);
        const auto before = static_cast<size_t>((atSeconds - 0.3) * kRate / s.tempo());
        const auto after = static_cast<size_t>(RejoinAt(plain, atSeconds + 0.3, s));
        ASSERT_LT(after, a.size());
        EXPECT_TRUE(aswf::test::SameBits(std::vector<double>(a.begin(), a.begin() + before),
                                         std::vector<double>(b.begin(), b.begin() + before)));
        EXPECT_FALSE(std::equal(a.begin() + before, a.begin() + after, b.begin() + before));
        EXPECT_TRUE(aswf::test::SameBits(std::vector<double>(a.begin() + after, a.end()),
                                         std::vector<double>(b.begin() + after, b.end())));
    }
}

// Samples that are not finite reach the attack detector too; speeds and
// positions at the edges of what the engine takes, and beyond.
TEST(HighStretch, OddSamplesSpeedsAndPositionsRenderWithoutFault) {
    TempDir dir;
    std::vector<double> samples = aswf::test::Noise(kRate, 2, 0.5, 12);
    samples[20000] = NAN;
    samples[20001] = INFINITY;
    samples[30000] = -INFINITY;
    samples[30003] = 1e300;
    const std::string path =
        dir.Write("odd.wav", aswf::test::MakeWav(aswf::test::WavFormat{3, 2, kRate, 64}, samples));
    const double speeds[] = {NAN, INFINITY, 1e300, 0.0, -1.5, 1.0 / 64, 1.0 / 65, 2.5, 2.6};
    StreamHandle stream(path);
    ASSERT_EQ(AswfSetQuality(stream.get(), ASWF_QUALITY_HIGH), ASWF_OK);
    for (double pitch : {0.25, 1.0, 4.0}) {
        for (double speed : speeds) {
            for (int32_t position : {INT_MIN, -3000, 0, 14000, INT_MAX - 100}) {
                SCOPED_TRACE(testing::Message()
                             << "pitch " << pitch << ", speed " << speed << " at " << position);
                AswfSetSpeed(stream.get(), speed);
                AswfSetPitch(stream.get(), pitch);
                stream.Render16(position, 3000, 2);  // a tail to fade from, and a jump
                AswfClrSts(stream.get());
                const auto codes = stream.Render16(position, 3000, 2);
                // No product of a position and such a speed is a position.
                if (!std::isfinite(speed)) {
                    EXPECT_TRUE(
                        std::all_of(codes.begin(), codes.end(), [](int16_t c) { return c == 0; }));
                }
            }
        }
    }
}

}  // namespace
