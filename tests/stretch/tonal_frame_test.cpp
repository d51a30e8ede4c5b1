// One frame of the tonal stretch over plain arrays: frames that keep their
// analysis phases give the input back, and a steady partial stretched by
// the phase advance keeps its level and its frequency.
#include "stretch/tonal_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using aswf::StereoFrame;

// A hop of an eighth of a frame, 1024 / 8 = 128, lays eight frames over each output position away
// from the ends. The 513 bins run from 0 to half the sample rate, both included.
constexpr int32_t kN = 1024;
constexpr int32_t kHop = kN / 8;
constexpr int32_t kBins = kN / 2 + 1;

// The arrays Render hands to the functions under test, with two doubles per bin in each spectrum.
// left is declared first because the other six vectors are copies of it, which sets their size.
struct Work {
    std::vector<double> tables = std::vector<double>(aswf::TonalTableSize(kN));
    std::vector<int32_t> indices = std::vector<int32_t>(aswf::TonalIndexSize(kN));
    std::vector<double> scratch = std::vector<double>(aswf::TonalScratchSize(kN));
    std::vector<double> left = std::vector<double>(2 * kBins), right = left, lagLeft = left,
                        lagRight = left, synLeft = left, synRight = left, power = left;
    std::vector<int32_t> peaks = std::vector<int32_t>(kBins);
    aswf::TonalTables t{};
    Work() {
        // The tables have to be filled before t is made over them. The vectors already have their
        // sizes here, since member initialisers run before the body.
        aswf::MakeTonalTables(kN, tables.data(), indices.data());
        t = aswf::TonalTablesOver(kN, tables.data(), indices.data());
    }
};

// Frame j centred at output j * kHop, read from analysisAt(j), added up.
template <typename Step>
std::vector<StereoFrame> Render(Work& w, const std::vector<StereoFrame>& in, int32_t frames,
                                int32_t (*analysisAt)(int32_t), Step step) {
    std::vector<StereoFrame> out(static_cast<size_t>((frames + 8) * kHop));
    std::vector<StereoFrame> frame(kN);
    // Frame 4 is the first whose centre, 4 * 128 = 512, has half a frame of output before it, so
    // it starts at index 0. On the input side analysisAt(4) has to be at least kN / 2 likewise.
    for (int32_t j = 4; j < frames; ++j) {
        const int32_t at = analysisAt(j);
        aswf::AnalyseFrame(w.t, in.data() + (at - kN / 2), w.scratch.data(), w.left.data(),
                           w.right.data());
        if (j > 4) {
            const int32_t lag = analysisAt(j - 1);
            aswf::AnalyseFrame(w.t, in.data() + (lag - kN / 2), w.scratch.data(), w.lagLeft.data(),
                               w.lagRight.data());
        }
        aswf::PhaseStep s = step(j, at - analysisAt(j - 1));
        // No earlier frame was analysed or synthesised in this run, so there are no phases to
        // advance from.
        if (j == 4) s.reset = true;
        aswf::LockPhases(kN, s, w.left.data(), w.right.data(), w.lagLeft.data(), w.lagRight.data(),
                         w.synLeft.data(), w.synRight.data(), w.power.data(), w.peaks.data());
        std::fill(frame.begin(), frame.end(), StereoFrame{});
        aswf::SynthesiseFrame(w.t, w.synLeft.data(), w.synRight.data(), w.scratch.data(),
                              frame.data());
        for (int32_t i = 0; i < kN; ++i) {
            out[static_cast<size_t>(j * kHop - kN / 2 + i)].left +=
                frame[static_cast<size_t>(i)].left;
            out[static_cast<size_t>(j * kHop - kN / 2 + i)].right +=
                frame[static_cast<size_t>(i)].right;
        }
    }
    return out;
}

TEST(TonalFrame, FramesThatKeepTheirAnalysisPhasesGiveTheInputBack) {
    Work w;
    std::mt19937 random(5);
    std::normal_distribution<double> noise;
    std::vector<StereoFrame> in(40 * kHop);
    for (StereoFrame& f : in) f = StereoFrame{noise(random), 0.5 * noise(random)};
    const auto out = Render(
        w, in, 30, [](int32_t j) { return j * kHop; },
        [](int32_t, int32_t) { return aswf::PhaseStep{true, 1, kHop, 0, 0, 0}; });
    // Where eight frames overlap, the windows' squares sum to 3.
    for (int32_t x = 8 * kHop; x < 26 * kHop; ++x) {
        // Output in hop h is covered by frames h - 3 to h + 4. With frames 4 to 29 rendered, eight
        // overlap from hop 7 to hop 25, so the loop can't run past 26 * kHop.
        ASSERT_NEAR(out[static_cast<size_t>(x)].left, in[static_cast<size_t>(x)].left, 1e-12) << x;
        ASSERT_NEAR(out[static_cast<size_t>(x)].right, in[static_cast<size_t>(x)].right, 1e-12)
            << x;
    }
}

TEST(TonalFrame, ASteadyPartialStretchedTwiceKeepsItsLevelAndFrequency) {
    Work w;
    const double hz = 0.0371;  // cycles per frame, between bins
    std::vector<StereoFrame> in(60 * kHop);
    for (size_t i = 0; i < in.size(); ++i) {
        const double x = std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(i));
        in[i] = StereoFrame{0.5 * x, 0.25 * x};
    }
    // Analysis a half hop apart: twice as slow.
    const auto out = Render(
        w, in, 90, [](int32_t j) { return kN / 2 + j * kHop / 2; },
        [](int32_t, int32_t moved) { return aswf::PhaseStep{false, moved, kHop, 0, 0, 0}; });
    double peak = 0.0, low = 1e9;
    int32_t crossings = 0;
    const int32_t from = 12 * kHop, to = 84 * kHop;
    for (int32_t x = from; x < to; x += 1) {
        const double v = out[static_cast<size_t>(x)].left;
        peak = std::max(peak, std::fabs(v));
        if (x > from && out[static_cast<size_t>(x - 1)].left < 0.0 && v >= 0.0) ++crossings;
    }
    // Level within 0.1 dB of 0.5 over every cycle, and the same frequency.
    for (int32_t x = from; x + 27 < to; x += 27) {
        // One cycle lasts 1 / 0.0371 = 26.95 frames, so 27 in a row hold a crest wherever they
        // begin.
        double m = 0.0;
        for (int32_t k = 0; k < 27; ++k)
            m = std::max(m, std::fabs(out[static_cast<size_t>(x + k)].left));
        low = std::min(low, m);
    }
    EXPECT_NEAR(peak, 0.5, 0.006);
    EXPECT_GT(low, 0.494);
    // 0.0371 * 72 * 128 gives about 342 rising crossings. Slowing the input down without keeping
    // its frequency would give half as many, 171.
    EXPECT_NEAR(crossings, hz * (to - from), 1.5);
    // The right channel keeps its ratio to the left: the image.
    for (int32_t x = from; x < to; x += 97) {
        EXPECT_NEAR(out[static_cast<size_t>(x)].right, 0.5 * out[static_cast<size_t>(x)].left,
                    1e-9);
    }
}

}  // namespace
