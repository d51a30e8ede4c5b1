// The high-quality stretch's plan of zones, seen in the blocks it builds:
// which attacks open a zone of their own, where a zone ends before the
// next, the end of the file as an anchor, and the two-pass search that
// places the blocks between zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "compare.h"
#include "frames.h"
#include "stretch/stretch_high.h"
#include "stretch_record.h"
#include "wav_builder.h"

namespace {

using aswf::StereoFrame;
using aswf::test::Flat;
using aswf::test::SameBits;
using Record = aswf::test::StretchRecord;

constexpr int32_t kRate = 44100;
// At 44.1 kHz: the cell, the 3 ms kept before an attack, the 5 ms
// crossfade into its zone, the 45 ms after it, the 10 ms left between
// one zone and the next, and a zone's longest span, 90 ms.
constexpr int32_t kCell = 22;
constexpr int32_t kGuard = 132;
constexpr int32_t kFade = 220;
constexpr int32_t kAfter = 1984;
constexpr int32_t kGap = 441;
constexpr int32_t kZoneCap = 3969;

struct Burst {
    int32_t at;  // on a cell, so that the attack's own grid point is this frame
    double gain;
};

// A faint noise floor and bursts of noise that die away within 5 ms or so
// (tau 5 ms), so that each rises out of near silence.
std::vector<double> BurstsOverFloor(int32_t frames, const std::vector<Burst>& bursts) {
    std::vector<double> samples = aswf::test::Noise(frames, 2, 0.001, 3);
    const std::vector<double> noise = aswf::test::Noise(frames, 2, 0.6, 4);
    for (const Burst& b : bursts) {
        for (int32_t i = b.at; i < std::min(frames, b.at + kRate / 10); ++i) {
            const double g = b.gain * std::exp(-(i - b.at) / (0.005 * kRate));
            samples[2 * static_cast<size_t>(i)] += g * noise[2 * static_cast<size_t>(i)];
            samples[2 * static_cast<size_t>(i) + 1] += g * noise[2 * static_cast<size_t>(i) + 1];
        }
    }
    return samples;
}

int32_t Natural(int32_t sourcePos, double speed) {
    return static_cast<int32_t>(static_cast<double>(sourcePos) / speed);
}

// Whether a block copies the source from the offset that puts the attack
// at its natural time, and whether it is the attack's anchor block, 8 ms
// before that.
bool InZoneOf(const Record::Block& b, int32_t attack, double speed) {
    return b.source == attack + (b.start - Natural(attack, speed));
}

bool Anchored(const std::vector<Record::Block>& blocks, int32_t attack, double speed) {
    return std::any_of(blocks.begin(), blocks.end(), [&](const Record::Block& b) {
        return InZoneOf(b, attack, speed) && b.start == Natural(attack, speed) - kGuard - kFade;
    });
}

// A drum's second stroke: a second attack within 50 ms of one at least
// 6 dB louder is played inside the louder one's zone, from where that one
// puts it; any other opens a zone of its own, and the zone before it ends
// 10 ms before that zone starts (or at the next anchor, whichever comes
// first).
TEST(HighStretchPlan, AQuieterAttackSoonAfterALouderOneIsPartOfItsZone) {
    const int32_t first = 1818 * kCell;
    struct Case {
        const char* name;
        int32_t after;  // frames from the first attack, a whole number of cells
        double gain;    // of the second burst; the first's is 1
        bool merged;
    };
    const Case cases[] = {
        {"8 dB quieter, 30 ms after", 60 * kCell, 0.4, true},
        {"8 dB quieter, 45 ms after", 90 * kCell, 0.4, true},
        {"3 dB quieter, 30 ms after", 60 * kCell, 0.7, false},
        {"as loud, 20 ms after", 40 * kCell, 1.0, false},
        {"8 dB quieter, 60 ms after", 120 * kCell, 0.4, false},
    };
    for (const Case& c : cases) {
        const int32_t second = first + c.after;
        const std::vector<double> samples =
            BurstsOverFloor(2 * kRate, {{first, 1.0}, {second, c.gain}});
        for (double speed : {0.5, 0.75, 1.5}) {
            SCOPED_TRACE(testing::Message() << c.name << ", speed " << speed);
            Record file(kRate, samples, aswf::Quality::kHigh);
            file.stream->stretch.settings.speed = speed;
            std::vector<Record::Block> blocks;
            const auto out = file.ReadAll(Natural(second + kRate / 5, speed), &blocks, 20);
            ASSERT_TRUE(Anchored(blocks, first, speed));
            EXPECT_EQ(Anchored(blocks, second, speed), !c.merged);
            const int32_t from = Natural(first, speed) - kGuard;
            if (c.merged) {
                // One unfaded stretch from 3 ms before the first attack to
                // 45 ms after the second (the second's rise keeps it open),
                // 90 ms at most.
                const int32_t frames = std::min(kGuard + c.after + kAfter, kZoneCap);
                EXPECT_TRUE(SameBits(Flat(file.Input(first - kGuard, frames)),
                                     Flat(out.data() + from, frames)));
                continue;
            }
            // The first zone's unfaded copy ends 10 ms before the second's
            // zone starts, or at the second's anchor block if that comes
            // first.
            const int32_t zoneEnd = std::min(first + kAfter, second - kGuard - kGap);
            const int32_t copied =
                std::min(zoneEnd - first + kGuard, Natural(second, speed) - kGuard - kFade - from);
            EXPECT_TRUE(SameBits(Flat(file.Input(first - kGuard, copied)),
                                 Flat(out.data() + from, copied)));
            const int32_t secondFrom = Natural(second, speed) - kGuard;
            EXPECT_TRUE(SameBits(Flat(file.Input(second - kGuard, kGuard + kAfter)),
                                 Flat(out.data() + secondFrom, kGuard + kAfter)));
            // The blocks between the zones take what the gap leaves, and
            // none reaches with its tail into the second zone.
            for (const Record::Block& b : blocks) {
                if (b.start <= Natural(first, speed) || b.start >= Natural(second, speed)) continue;
                if (InZoneOf(b, first, speed) || InZoneOf(b, second, speed)) continue;
                EXPECT_GE(b.source, zoneEnd) << "block at " << b.start;
                EXPECT_LE(b.source + b.frames + b.tailFrames, second - kGuard)
                    << "block at " << b.start;
            }
        }
    }
}

// The end of the file keeps its natural time: it is an anchor whose zone
// never ends, so the sound ends at trunc(frames / speed) with the file's
// last frames; an attack within 15 ms of it opens no zone of its own.
TEST(HighStretchPlan, AttacksNearTheEndOpenNoZoneAndTheEndIsAnAnchor) {
    const int32_t frames = 3000 * kCell;
    struct Case {
        const char* name;
        int32_t beforeEnd;
        bool opensZone;
    };
    const Case cases[] = {{"10 ms before the end", 20 * kCell, false},
                          {"14 ms before the end", 28 * kCell, false},
                          {"20 ms before the end", 40 * kCell, true}};
    for (const Case& c : cases) {
        const int32_t attack = frames - c.beforeEnd;
        const std::vector<double> samples = BurstsOverFloor(frames, {{attack, 1.0}});
        for (double speed : {0.5, 1.5}) {
            SCOPED_TRACE(testing::Message() << c.name << ", speed " << speed);
            Record file(kRate, samples, aswf::Quality::kHigh);
            file.stream->stretch.settings.speed = speed;
            std::vector<Record::Block> blocks;
            const int32_t end = Natural(frames, speed);
            const auto out = file.ReadAll(end + kRate / 10, &blocks, 20);
            EXPECT_EQ(Anchored(blocks, attack, speed), c.opensZone);
            EXPECT_TRUE(Anchored(blocks, frames, speed));
            // The file's last 3 ms end the sound, unfaded, and silence follows.
            EXPECT_TRUE(SameBits(Flat(file.Input(frames - kGuard, kGuard + 100)),
                                 Flat(out.data() + end - kGuard, kGuard + 100)));
        }
    }
}

// Noise through four one-pole low-passes (a = 0.25: about 2 kHz), its
// channels apart: no stretch of it repeats another.
std::vector<double> LowPassedNoise(int32_t frames, double a, uint32_t seed) {
    std::vector<double> samples = aswf::test::Noise(frames, 2, 1.0, seed);
    for (int32_t c = 0; c < 2; ++c) {
        for (int pass = 0; pass < 4; ++pass) {
            double y = 0.0;
            for (int32_t i = 0; i < frames; ++i) {
                double& x = samples[2 * static_cast<size_t>(i) + static_cast<size_t>(c)];
                y += a * (x - y);
                x = y;
            }
        }
    }
    return samples;
}

// The search between zones compares every other start on every other frame
// first (every fourth from 88.2 kHz), then the starts around the best of
// those on every frame. Where the tail is the input itself at some start
// and nothing else comes close (band-limited material that never repeats),
// the full scan's choice is that start, odd or even, and so must the two
// passes' be. (On a held tone or a sweep another period may lie nearer on
// the coarse grid, and the passes settle there: a join as good to the ear.)
TEST(HighStretchPlan, TheTwoPassSearchFindsTheFullScansStart) {
    const int32_t compared = 882, candidates = 1323;
    const std::vector<double> low = LowPassedNoise(kRate, 0.25, 21);
    const std::vector<double> higher = LowPassedNoise(kRate, 0.5, 22);
    struct Signal {
        const char* name;
        const std::vector<double>* samples;
    };
    const Signal signals[] = {{"noise below 2 kHz", &low}, {"noise below 5 kHz", &higher}};
    const auto framesAt = [](const std::vector<double>& s, int32_t at, int32_t count) {
        std::vector<StereoFrame> f(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            f[i] = {s[2 * static_cast<size_t>(at + i)], s[2 * static_cast<size_t>(at + i) + 1]};
        return f;
    };
    std::vector<StereoFrame> coarse(static_cast<size_t>(candidates + 2 * compared + 8));
    for (const Signal& s : signals) {
        for (int32_t step : {2, 4}) {
            for (int32_t at : {3001, 9000, 17317, 26000}) {
                SCOPED_TRACE(testing::Message() << s.name << ", step " << step << ", at " << at);
                const auto input = framesAt(*s.samples, at, candidates + compared);
                for (int32_t start : {1, 333, 700, 1001, 1322}) {
                    const auto tail = framesAt(*s.samples, at + start, compared);
                    EXPECT_EQ(aswf::CoarseThenFineAlignment(tail.data(), input.data(), compared,
                                                            candidates, step, coarse.data(),
                                                            static_cast<int64_t>(coarse.size())),
                              start);
                }
            }
        }
    }
}

}  // namespace
