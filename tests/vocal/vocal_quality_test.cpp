// The high-quality engine's vocal cancel held to figures of the quality
// benchmark (bench/README.md), on seconds of its material rather than its
// sixteen: how much of the voice goes, and how much of a part panned by
// level is kept. The output is deterministic, so these are exact figures
// checked against floors a few dB short of what the engine gives.
#include "vocal_quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "aswf.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::Signal;

double Db(double ratio) { return 10.0 * std::log10(ratio); }

// The cancel of a stereo signal by the high engine at the default band and
// limit, through 16-bit codes in requests of 4096 frames.
Signal Cancel(const aswf::test::TempDir& dir, const Signal& in) {
    const std::string path =
        dir.Write("in.wav", aswf::test::MakeWav({3, 2, aswf::test::kVocalRate, 32}, in));
    aswf::test::StreamHandle stream(path);
    EXPECT_EQ(stream.result(), ASWF_OK);
    EXPECT_EQ(AswfSetQuality(stream.get(), ASWF_QUALITY_HIGH), ASWF_OK);
    AswfSetVcut(stream.get(), 1, 150.0, 14000.0, 0.3490658503988659);
    const auto frames = static_cast<int32_t>(in.size() / 2);
    Signal out;
    out.reserve(in.size());
    for (int32_t pos = 0; pos < frames; pos += 4096) {
        for (int16_t code : stream.Render16(pos, std::min(4096, frames - pos), 2))
            out.push_back(code / 32767.0);
    }
    return out;
}

// The level between the channels, dB, kEdgeFrames left out at each end.
double LevelDifference(const Signal& s) {
    double left = 0.0, right = 0.0;
    for (size_t i = 2 * aswf::test::kEdgeFrames; i + 2 * aswf::test::kEdgeFrames < s.size();
         i += 2) {
        left += s[i] * s[i];
        right += s[i + 1] * s[i + 1];
    }
    return Db(left / right);
}

// Over five seconds (four measured): the high engine takes 16.6 dB of the
// voice and keeps the instrument panned by 30 % at -1.5 dB over the mix,
// its image at 7.2 dB of its 7.0 (the engine that took one centre from
// both channels alike took 15.4 dB of the voice, kept the instrument at
// -1.05 dB and narrowed its image to 5.8 dB), and at -0.0 dB alone; the
// exact engine takes 12.8 dB of the voice, and of that instrument 2.5 dB
// over the mix and 34 dB alone.
TEST(VocalQuality, CancelTakesTheVoiceAndKeepsAPartPannedByLevel) {
    const auto frames = static_cast<int32_t>(5.0 * aswf::test::kVocalRate);
    const auto sources = aswf::test::VocalMaterial(frames, false);
    Signal mix(2 * static_cast<size_t>(frames), 0.0);
    for (const auto& s : sources) {
        if (s.inMix) mix = aswf::test::Plus(mix, s.samples);
    }
    const Signal& voice = sources[0].samples;
    const Signal& panned = sources[6].samples;  // L 0.9, R 0.4
    ASSERT_STREQ(sources[0].kind, "voice");
    ASSERT_STREQ(sources[6].name, "guitar, panned 30 %");
    aswf::test::TempDir dir;
    const Signal out = Cancel(dir, mix);
    const double voiceDb =
        Db(aswf::test::Energy(aswf::test::Minus(out, Cancel(dir, aswf::test::Minus(mix, voice)))) /
           aswf::test::Energy(voice));
    const Signal pannedKept = aswf::test::Minus(Cancel(dir, aswf::test::Plus(mix, panned)), out);
    const double pannedDb = Db(aswf::test::Energy(pannedKept) / aswf::test::Energy(panned));
    const double pannedAloneDb =
        Db(aswf::test::Energy(Cancel(dir, panned)) / aswf::test::Energy(panned));
    EXPECT_LE(voiceDb, -15.25);
    EXPECT_GE(pannedDb, -1.75);
    EXPECT_NEAR(LevelDifference(pannedKept), LevelDifference(panned), 0.75);
    EXPECT_GE(pannedAloneDb, -1.0);
}

}  // namespace
