// The high-quality engine's block placement on records opened over
// generated float files, whose frames come back exactly.
#include "stretch/stretch_high.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "compare.h"
#include "frames.h"
#include "stretch/stretch.h"
#include "stretch_record.h"
#include "wav_builder.h"

namespace {

using aswf::StereoFrame;
using aswf::test::Flat;
using aswf::test::SameBits;

constexpr int32_t kRate = 44100;
// At 44.1 kHz: the cell, the 3 ms kept before an attack, the 5 ms
// crossfade into its zone, and the 45 ms after it.
constexpr int32_t kCell = 22;
constexpr int32_t kGuard = 132;
constexpr int32_t kFade = 220;
constexpr int32_t kAfter = 1984;

// A faint noise floor and one burst of decaying noise from `hitAt` on.
std::vector<double> BurstOverFloor(int32_t frames, int32_t hitAt) {
    std::vector<double> samples = aswf::test::Noise(frames, 2, 0.001, 3);
    const std::vector<double> burst = aswf::test::Noise(frames, 2, 0.6, 4);
    for (int32_t i = hitAt; i < frames; ++i) {
        const double decay = std::exp(-(i - hitAt) / (0.03 * kRate));
        samples[2 * static_cast<size_t>(i)] += burst[2 * static_cast<size_t>(i)] * decay;
        samples[2 * static_cast<size_t>(i) + 1] += burst[2 * static_cast<size_t>(i) + 1] * decay;
    }
    return samples;
}

using Record = aswf::test::StretchRecord;

TEST(HighStretch, AnAttackIsPlayedOnceUnfadedFromWhereItFallsNaturally) {
    const int32_t hitAt = 1818 * kCell;  // on a cell: out of the floor, the attack's own point
    const std::vector<double> samples = BurstOverFloor(3 * kRate, hitAt);
    struct Case {
        double speed, pitch;
    };
    const Case cases[] = {
        {0.5, 1.0}, {0.75, 1.0}, {1.5, 1.0}, {1.189207115002721, 0.8408964152537145}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", pitch " << c.pitch);
        Record file(kRate, samples, aswf::Quality::kHigh);
        file.stream->stretch.settings.speed = c.speed;
        file.stream->pitch.settings.ratio = c.pitch;
        std::vector<Record::Block> blocks;
        const auto out = file.ReadAll(static_cast<int32_t>(2.5 * kRate / c.speed), &blocks);
        const auto natural = static_cast<int32_t>(hitAt / c.speed);
        // A block begins 8 ms before the attack's natural time, copied from
        // where that puts the attack; every other block keeps clear of the
        // zone with its tail, before it and after it.
        bool anchored = false;
        for (const Record::Block& b : blocks) {
            SCOPED_TRACE(testing::Message() << "block at " << b.start);
            if (b.source == hitAt + (b.start - natural)) {
                anchored = anchored || b.start == natural - kGuard - kFade;
                continue;
            }
            EXPECT_TRUE(b.source + b.frames + b.tailFrames <= hitAt - kGuard ||
                        b.source >= hitAt + kAfter);
        }
        EXPECT_TRUE(anchored);
        // From 3 ms before the attack to 45 ms after it is the source, bit
        // for bit, whatever blocks it was cut into.
        const int32_t from = natural - kGuard;
        EXPECT_TRUE(SameBits(Flat(file.Input(hitAt - kGuard, kGuard + kAfter)),
                             Flat(out.data() + from, kGuard + kAfter)));
        // Nothing of the burst before that: only the floor.
        double before = 0.0;
        for (int32_t i = 0; i < from - kFade; ++i)
            before = std::max(before, std::fabs(out[i].left));
        EXPECT_LT(before, 0.002);
    }
}

TEST(HighStretch, AJumpFadesFromTheLastTailAndAResetStartsFromTheNaturalPosition) {
    Record file(kRate, aswf::test::Noise(kRate, 2, 0.5, 9), aswf::Quality::kHigh);
    auto& stream = *file.stream;
    stream.stretch.settings.speed = 0.8;
    std::vector<StereoFrame> out(3000);
    aswf::ReadStretched(stream, 0, 3000, out.data());
    const StereoFrame continuation = stream.stretch.shared.buffers.tail[0];
    aswf::ReadStretched(stream, 20000, 100, out.data());
    // The crossfade's first frame is the old tail's at full weight.
    EXPECT_TRUE(SameBits(Flat(&continuation, 1), Flat(out.data(), 1)));

    stream.stretch.reset = true;
    aswf::ReadStretched(stream, 20000, 1000, out.data());
    // Noise has no attacks (but the file's start, long past): no tail, no
    // search, the input from trunc(20000 * 0.8).
    EXPECT_TRUE(SameBits(Flat(file.Input(16000, 1000)), Flat(out.data(), 1000)));
}

TEST(HighStretch, SettingsOutsideTheEngineGetTheExactEnginesBlocks) {
    struct Case {
        const char* name;
        int32_t rate;
        double speed;
    };
    const Case cases[] = {{"speed 2.6", kRate, 2.6}, {"speed 0.01", kRate, 0.01},
                          {"speed 0", kRate, 0.0},   {"speed -1.5", kRate, -1.5},
                          {"speed NaN", kRate, NAN}, {"7999 Hz", 7999, 1.5},
                          {"800 kHz", 800000, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three blocks and a half: two searches.
        const auto frames = static_cast<int32_t>(0.14 * c.rate);
        const std::vector<double> samples = aswf::test::Noise(2 * frames, 2, 0.5, 5);
        Record high(c.rate, samples, aswf::Quality::kHigh);
        Record exact(c.rate, samples, aswf::Quality::kExact);
        high.stream->stretch.settings.speed = c.speed;
        exact.stream->stretch.settings.speed = c.speed;
        EXPECT_TRUE(SameBits(Flat(exact.ReadAll(frames)), Flat(high.ReadAll(frames))));
    }
}

}  // namespace
