// The high-quality pitch stage over the stretch stage, on generated float
// files whose frames come back exactly: the mapping and the taps against the
// kernel applied by hand to one read of the stretched signal, and the
// resampled tone against the formula.
#include "pitch/pitch_high.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "aswf.h"
#include "chain/open.h"
#include "compare.h"
#include "frames.h"
#include "pitch/pitch.h"
#include "pitch/resampler.h"
#include "wav_builder.h"

namespace {

using aswf::AswfStream;
using aswf::StereoFrame;
using aswf::test::Flat;
using aswf::test::SameBits;

constexpr int32_t kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

// A 64-bit float file, opened twice: the stream under test on the high
// engine and a probe with the same settings that nothing else reads.
struct HighFile {
    aswf::test::TempDir dir;
    std::unique_ptr<AswfStream> stream = std::make_unique<AswfStream>();
    std::unique_ptr<AswfStream> probe = std::make_unique<AswfStream>();

    explicit HighFile(const std::vector<double>& samples) {
        const std::string path =
            dir.Write("in.wav", aswf::test::MakeWav({3, 2, kRate, 64}, samples));
        for (AswfStream* s : {stream.get(), probe.get()}) {
            EXPECT_EQ(aswf::OpenStream(*s, path.c_str()), aswf::OpenResult::kOpened);
            s->quality = aswf::Quality::kHigh;
        }
    }
    void Set(double speed, double pitch) {
        for (AswfStream* s : {stream.get(), probe.get()}) {
            s->stretch.settings.speed = speed;
            s->pitch.settings.ratio = pitch;
        }
    }
};

std::vector<StereoFrame> Read(AswfStream& stream, int32_t position, int32_t count) {
    std::vector<StereoFrame> out(static_cast<size_t>(count));
    aswf::ReadPitched(stream, position, count, out.data());
    return out;
}

// What the stage must give for [x, x + count) on a stream that starts
// there: the plain kernel over one read of every stretched frame the taps
// reach, at the instants (x + i) * pitch; with the stretched frames from
// silentFrom on silence.
std::vector<StereoFrame> Expected(AswfStream& probe, int32_t x, int32_t count,
                                  int32_t silentFrom = INT32_MAX) {
    const double pitch = probe.pitch.settings.ratio;
    const int32_t taps = aswf::ResamplerTaps(pitch);
    const auto table = aswf::MakeResamplerTable(pitch, taps);
    const auto lo = static_cast<int32_t>(std::floor(x * pitch)) - taps / 2 + 1;
    const auto hi = static_cast<int32_t>(std::floor((x + count - 1) * pitch)) + taps / 2;
    std::vector<StereoFrame> stretched(static_cast<size_t>(hi - lo + 1));
    aswf::ReadStretched(probe, lo, hi - lo + 1, stretched.data());
    for (int32_t at = std::max(lo, silentFrom); at <= hi; ++at) stretched[at - lo] = {};
    std::vector<double> left, right;
    for (const auto& f : stretched) {
        left.push_back(f.left);
        right.push_back(f.right);
    }
    std::vector<StereoFrame> out;
    for (int32_t i = 0; i < count; ++i) {
        const double t = (x + i) * pitch;
        const double whole = std::floor(t);
        const double phase = (t - whole) * aswf::kResamplerPhases;
        const auto row = static_cast<int32_t>(phase);
        const auto first = static_cast<int32_t>(whole) - taps / 2 + 1;
        out.push_back(aswf::InterpolateFramePlain(table.data() + 2 * taps * row, taps, phase - row,
                                                  left.data() + (first - lo),
                                                  right.data() + (first - lo)));
    }
    return out;
}

TEST(HighPitch, RequestsOfAnySizeGiveTheKernelOverOneReadOfTheStretchedSignal) {
    struct Case {
        const char* name;
        double speed, pitch;
        int32_t start;
    };
    const Case cases[] = {
        {"key down 5 semitones, tempo kept", 1.3348398541700344, 0.7491535384383408, 0},
        {"key up 4 semitones, tempo kept", 0.7937005259840998, 1.2599210498948732, 3000},
        {"faster and higher", 1.1, 2.5, 100},
        {"lowest pitch, stretch bypassed", 1.0, 0.25, 7},
        {"highest pitch from before the start", 0.6, 4.0, -900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HighFile file(aswf::test::Noise(60000, 2, 0.9, 5));
        file.Set(c.speed, c.pitch);
        const int32_t total = 30000 / static_cast<int32_t>(std::ceil(c.pitch));
        const auto expected = Expected(*file.probe, c.start, total);
        std::mt19937 random(915);
        std::vector<StereoFrame> got;
        for (int32_t done = 0; done < total;) {
            const int32_t n =
                std::min(std::uniform_int_distribution<int32_t>(1, 3000)(random), total - done);
            const auto part = Read(*file.stream, c.start + done, n);
            got.insert(got.end(), part.begin(), part.end());
            done += n;
        }
        EXPECT_TRUE(SameBits(Flat(expected), Flat(got)));
    }
}

TEST(HighPitch, AResetOrAJumpStartsFromTheStretchStageAfresh) {
    HighFile file(aswf::test::Noise(60000, 2, 0.9, 6));
    file.Set(1.25, 0.8);
    Read(*file.stream, 0, 5000);
    // A reset: the next request is that of a stream opened there.
    file.stream->stretch.reset = true;
    const auto afterReset = Read(*file.stream, 20000, 3000);
    EXPECT_TRUE(SameBits(Flat(Expected(*file.probe, 20000, 3000)), Flat(afterReset)));
    // A jump back reads every frame of its request from the stretch stage,
    // which builds the block that holds where the filter begins, as for any
    // jump.
    const auto jumped = Read(*file.stream, 1000, 10);
    (void)jumped;
    const int32_t taps = aswf::ResamplerTaps(0.8);
    const int32_t first = static_cast<int32_t>(std::floor(1000 * 0.8)) - taps / 2 + 1;
    const aswf::StretchSharedCursor& block = file.stream->stretch.shared.cursor;
    EXPECT_LE(block.blockStart, first);
    EXPECT_GT(block.blockStart + block.blockFrames, first + 9);
}

// At speed 1 too a request reads from the stretch stage only the frames
// beyond those already read, and serves the rest from the history, with the
// settings they were read with: a matrix that silences every frame from
// here on leaves the frames the last request read as they were. The same
// after a reset at speed 1, which waits with the bypassed stage's own.
TEST(HighPitch, AtSpeedOneARequestReadsOnlyTheFramesNotReadBefore) {
    for (double pitch : {0.8, 3.5}) {
        for (bool reset : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "pitch " << pitch << (reset ? ", reset" : ""));
            HighFile file(aswf::test::Noise(30000, 2, 0.9, 10));
            file.Set(1.0, pitch);
            Read(*file.stream, 0, 1000);
            const int32_t taps = aswf::ResamplerTaps(pitch);
            const int32_t readTo = static_cast<int32_t>(std::floor(999 * pitch)) + taps / 2 + 1;
            file.stream->mix.matrix = {0.0, 0.0, 0.0, 0.0};
            file.stream->stretch.reset = reset;
            EXPECT_TRUE(SameBits(Flat(Expected(*file.probe, 1000, 64, readTo)),
                                 Flat(Read(*file.stream, 1000, 64))));
        }
    }
}

// The table follows the pitch, and the window it keeps follows the taps:
// down, further down (same taps, window kept), up (more taps) and back.
TEST(HighPitch, EachPitchGetsItsOwnTableWhateverCameBefore) {
    HighFile file(aswf::test::Noise(30000, 2, 0.9, 8));
    for (double pitch : {0.9, 0.8, 2.5, 0.8}) {
        SCOPED_TRACE(pitch);
        file.Set(1.0, pitch);
        EXPECT_TRUE(SameBits(Flat(Expected(*file.probe, 1000, 2000)),
                             Flat(Read(*file.stream, 1000, 2000))));
    }
}

// At speed 1 the stretched signal is the file: a sine comes out as the sine
// at pitch times its frequency, at its level, sample for sample, to within
// the filter's ripple and the table's interpolation (both near -100 dB).
TEST(HighPitch, AToneComesOutAtTheShiftedFrequencyAndItsOwnLevel) {
    const double hzLeft = 1000.0, hzRight = 9000.0;
    HighFile file(aswf::test::Sine(kRate, 40000, 2, hzLeft, hzRight, 0.5));
    for (double pitch : {0.5, 0.8408964152537145, 1.189207115002721, 2.0}) {
        SCOPED_TRACE(pitch);
        file.Set(1.0, pitch);
        const auto out = Read(*file.stream, 400, 9000);
        double worst = 0.0;
        for (int32_t i = 0; i < 9000; ++i) {
            const double t = (400 + i) * pitch / kRate;
            worst = std::max(worst, std::abs(out[i].left - 0.5 * std::sin(kTwoPi * hzLeft * t)));
            if (hzRight * pitch < 0.9 * kRate / 2) {
                worst =
                    std::max(worst, std::abs(out[i].right - 0.5 * std::sin(kTwoPi * hzRight * t)));
            }
        }
        EXPECT_LT(worst, 0.5 * 2e-5);
    }
}

// What the shift would push past half the sample rate is removed, not
// folded back: linear interpolation turns 14 kHz at pitch 2 into a tone at
// 44.1 - 28 = 16.1 kHz at the input's level.
TEST(HighPitch, NothingAboveTheCutoffFoldsBack) {
    HighFile file(aswf::test::Sine(kRate, 40000, 2, 14000.0, 12000.0, 0.5));
    for (double pitch : {2.0, 4.0, 1.9}) {
        SCOPED_TRACE(pitch);
        file.Set(1.0, pitch);
        const auto out = Read(*file.stream, 2000, 4000);
        double energy = 0.0;
        for (const auto& f : out) energy += f.left * f.left + f.right * f.right;
        const double rms = std::sqrt(energy / (2.0 * 4000));
        EXPECT_LT(20.0 * std::log10(rms / (0.5 / std::sqrt(2.0))), -100.0);
    }
}

TEST(HighPitch, PitchOneIsTheStretchStageAndAnOutOfRangePitchIsSilence) {
    HighFile file(aswf::test::Noise(20000, 2, 0.9, 9));
    file.Set(1.2, 1.0);
    std::vector<StereoFrame> stretched(3000);
    aswf::ReadStretched(*file.probe, 500, 3000, stretched.data());
    EXPECT_TRUE(SameBits(Flat(stretched), Flat(Read(*file.stream, 500, 3000))));
    file.Set(1.2, 5.0);
    for (const auto& f : Read(*file.stream, 500, 100)) {
        ASSERT_EQ(f.left, 0.0);
        ASSERT_EQ(f.right, 0.0);
    }
}

}  // namespace
