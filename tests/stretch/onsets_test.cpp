// The attack detector over plain frame arrays. Steps between constant
// levels have powers known exactly (a constant c has power c^2), so the
// thresholds are tested at values computed by hand.
#include "stretch/onsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using aswf::StereoFrame;

constexpr int32_t kRate = 44100;
constexpr int32_t kCell = 22;  // trunc(44100 * 0.0005)

// The grid points (in cells from frame 0) where attacks are found in a
// stereo signal of constant levels: levels[k] from frame starts[k] on.
std::vector<int32_t> OnsetsIn(const std::vector<int32_t>& starts, const std::vector<double>& levels,
                              int32_t frames, int32_t channels = 2) {
    std::vector<StereoFrame> x(static_cast<size_t>(frames));
    for (size_t k = 0; k < starts.size(); ++k) {
        for (int32_t i = starts[k]; i < frames; ++i) {
            x[static_cast<size_t>(i)] = {levels[k], channels == 2 ? levels[k] : 0.0};
        }
    }
    const int32_t cells = frames / kCell;
    std::vector<double> energy(static_cast<size_t>(cells));
    aswf::MeasureCells(x.data(), cells, kCell, energy.data());
    // Points rated from kOnsetPrevCells on, picked where their neighbours
    // are rated too.
    const int32_t margin = aswf::kOnsetPrevCells + aswf::kOnsetPeakCells;
    const int32_t rated = cells - aswf::kOnsetPrevCells - aswf::kOnsetNextCells;
    std::vector<double> level(static_cast<size_t>(rated)), rise(level.size());
    aswf::RateGridPoints(energy.data() + aswf::kOnsetPrevCells, rated, kCell, channels,
                         level.data(), rise.data());
    const int32_t picked = rated - 2 * aswf::kOnsetPeakCells;
    std::vector<uint8_t> onset(static_cast<size_t>(picked));
    aswf::PickOnsets(level.data() + aswf::kOnsetPeakCells, rise.data() + aswf::kOnsetPeakCells,
                     picked, onset.data());
    std::vector<int32_t> found;
    for (int32_t i = 0; i < picked; ++i) {
        if (onset[static_cast<size_t>(i)] != 0) found.push_back(i + margin);
    }
    return found;
}

TEST(Onsets, CellLengthIsHalfAMillisecond) {
    EXPECT_EQ(aswf::OnsetCellFrames(44100), 22);
    EXPECT_EQ(aswf::OnsetCellFrames(8000), 4);
    EXPECT_EQ(aswf::OnsetCellFrames(192000), 96);
    EXPECT_EQ(aswf::OnsetCellFrames(1999), 0);  // less than a frame: no grid
}

TEST(Onsets, LevelAndRiseAreTheMeanPowersOfFiveAndTenMilliseconds) {
    // Cells of level 0.1 (power 0.01) up to cell 25, then of 0.3 (0.09):
    // point 20 has five of each in its next 5 ms and twenty of 0.1 before.
    std::vector<double> energy(40, 0.0);
    for (int j = 0; j < 40; ++j)
        energy[static_cast<size_t>(j)] = (j < 25 ? 0.01 : 0.09) * 2 * kCell;
    double level = 0.0, rise = 0.0;
    aswf::RateGridPoints(energy.data() + 20, 1, kCell, 2, &level, &rise);
    const double next = (5 * 0.01 + 5 * 0.09) / 10;  // cells 20 .. 29
    EXPECT_DOUBLE_EQ(level, next);
    EXPECT_DOUBLE_EQ(rise, next / (0.01 + aswf::kOnsetQuiet));
    // A mono stream's right members count for nothing.
    for (double& e : energy) e /= 2;
    aswf::RateGridPoints(energy.data() + 20, 1, kCell, 1, &level, &rise);
    EXPECT_DOUBLE_EQ(level, next);
}

TEST(Onsets, AnAttackNeedsTenDecibelsOverTheLastTenMillisecondsAndMinusSixtyDbfs) {
    const int32_t at = 100 * kCell;  // 50 ms in
    struct Case {
        const char* name;
        double before, after;
        bool found;
    };
    const Case cases[] = {
        {"a step of 9.9 dB", 0.1, 0.1 * std::pow(10.0, 9.9 / 20), false},
        {"a step of 10.1 dB", 0.1, 0.1 * std::pow(10.0, 10.1 / 20), true},
        // Out of digital silence: the floor decides.
        {"-60.1 dBFS", 0.0, std::pow(10.0, -60.1 / 20), false},
        {"-59.9 dBFS", 0.0, std::pow(10.0, -59.9 / 20), true},
        {"a step down", 0.5, 0.05, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = OnsetsIn({0, at}, {c.before, c.after}, 300 * kCell);
        if (c.found) {
            // The point whose next 5 ms lie wholly after the step.
            EXPECT_EQ(found, std::vector<int32_t>{100});
        } else {
            EXPECT_TRUE(found.empty()) << found.size();
        }
    }
}

TEST(Onsets, WithinFifteenMillisecondsOnlyTheSteeperRiseIsAnAttack) {
    // Silence, a faint level at cell 100, then a loud one: out of silence
    // the first rise is by far the steeper.
    struct Case {
        int32_t secondCell;
        std::vector<int32_t> found;
    };
    const Case cases[] = {{100 + 20, {100}}, {100 + 30, {100}}, {100 + 31, {100, 131}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondCell);
        EXPECT_EQ(OnsetsIn({100 * kCell, c.secondCell * kCell}, {0.003, 0.3}, 300 * kCell),
                  c.found);
    }
}

TEST(Onsets, SamplesThatAreNotFiniteAreNoAttack) {
    std::vector<StereoFrame> x(200 * kCell, StereoFrame{0.0, 0.0});
    for (int32_t i = 100 * kCell; i < 110 * kCell; ++i) x[static_cast<size_t>(i)] = {NAN, 0.0};
    std::vector<double> energy(200);
    aswf::MeasureCells(x.data(), 200, kCell, energy.data());
    std::vector<double> level(150), rise(150);
    aswf::RateGridPoints(energy.data() + 20, 150, kCell, 2, level.data(), rise.data());
    std::vector<uint8_t> onset(90);
    aswf::PickOnsets(level.data() + 30, rise.data() + 30, 90, onset.data());
    for (uint8_t o : onset) EXPECT_EQ(o, 0);
}

}  // namespace
