// Band design, the filter's response, and the fast form against the plain
// band-by-band form, on stream records made in the test.
#include "eq/equaliser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "chain/open.h"
#include "chain/render.h"
#include "compare.h"
#include "core/stream.h"
#include "frames.h"
#include "wav_builder.h"

namespace {

using aswf::AswfStream;
using aswf::EqBand;
using aswf::kEqBandCount;
using aswf::StereoFrame;
using aswf::test::Flat;
using aswf::test::SameBits;
using aswf::test::SamplesNear;

constexpr double kPi = 3.141592653589793;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct BandSetting {
    double frequencyHz;
    double gainDb;
    double q;
};

// Sets only the rate and channel count on a value-initialised record, without opening a file. That
// is enough for the tests that call the equaliser directly; those that render need OpenStream.
std::unique_ptr<AswfStream> MakeRecord(int32_t sampleRate, int32_t channels) {
    auto stream = std::make_unique<AswfStream>();
    stream->source.sampleRate = sampleRate;
    stream->source.channels = channels;
    return stream;
}

// Bands given in order; the rest are 1 kHz at 0 dB, that is off.
void SetBands(AswfStream& stream, const std::vector<BandSetting>& settings, int32_t enable = 1) {
    // SetEqBands is handed full arrays of kEqBandCount entries, so short lists are padded.
    // Settings beyond that count would be dropped silently.
    double f[kEqBandCount], g[kEqBandCount], q[kEqBandCount];
    for (int k = 0; k < kEqBandCount; ++k) {
        const BandSetting setting =
            k < static_cast<int>(settings.size()) ? settings[k] : BandSetting{1000, 0, 1};
        f[k] = setting.frequencyHz;
        g[k] = setting.gainDb;
        q[k] = setting.q;
    }
    aswf::SetEqBands(stream, enable, f, g, q);
}

std::vector<StereoFrame> NoiseFrames(int32_t count, uint32_t seed, bool mono = false) {
    // Two channels of noise are drawn even for mono, so the left samples for a given seed are the
    // same in both cases and only the right member changes.
    const std::vector<double> noise = aswf::test::Noise(count, 2, 0.5, seed);
    std::vector<StereoFrame> frames(static_cast<size_t>(count));
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i] = StereoFrame{noise[2 * i], mono ? 0.0 : noise[2 * i + 1]};
    }
    return frames;
}

std::vector<double> BandState(const AswfStream& stream) {
    // Copies the bands, coefficients and histories alike, as raw doubles for a bitwise comparison.
    // This relies on EqBand being made of doubles alone: padding would bring in indeterminate
    // bytes, and a size that is not a multiple of sizeof(double) would leave the vector shorter
    // than the copy.
    constexpr size_t kDoubles = kEqBandCount * sizeof(EqBand) / sizeof(double);
    std::vector<double> out(kDoubles);
    std::memcpy(out.data(), stream.eq.bands, sizeof stream.eq.bands);
    return out;
}

// The outer coefficients lie evenly about 1, so b0 + b2 = a0 + a2 = 2, and b1 equals a1; that
// gives unity gain at 0 Hz and at half the sample rate. The offsets from 1 are 0.566632 above and
// 0.283989 below, and their ratio 1.99526 is 10^(6/20), the gain at the centre.
TEST(EqDesign, MatchesTheWorkedBoostAndCut) {
    EqBand boost{};
    aswf::DesignEqBand(boost, 44100, 1000, 6, 1);
    EXPECT_EQ(boost.gainDb, 6.0);
    EXPECT_NEAR(boost.b0, 1.566632, 5e-7);
    EXPECT_NEAR(boost.b1, -1.979735, 5e-7);
    EXPECT_NEAR(boost.b2, 0.433368, 5e-7);
    EXPECT_NEAR(boost.a0, 1.283989, 5e-7);
    EXPECT_NEAR(boost.a1, -1.979735, 5e-7);
    EXPECT_NEAR(boost.a2, 0.716011, 5e-7);

    // The cut exchanges numerator and denominator.
    EqBand cut{};
    aswf::DesignEqBand(cut, 44100, 1000, -6, 1);
    EXPECT_NEAR(cut.b0, 1.283989, 5e-7);
    EXPECT_NEAR(cut.b2, 0.716011, 5e-7);
    EXPECT_NEAR(cut.a0, 1.566632, 5e-7);
    EXPECT_NEAR(cut.a2, 0.433368, 5e-7);
    EXPECT_EQ(cut.b1, cut.a1);
}

TEST(EqFilter, ImpulseResponseFromRest) {
    auto stream = MakeRecord(44100, 2);
    SetBands(*stream, {{1000, 6, 1}});
    std::vector<StereoFrame> frames(6, StereoFrame{0.0, 0.0});
    frames[0] = StereoFrame{1.0, 1.0};
    aswf::ApplyEq(*stream, frames.data(), 6);
    const EqBand& band = stream->eq.bands[0];
    // Exact equality fixes the arithmetic as multiplication by the reciprocal of a0. Dividing b0
    // by a0 directly could differ in the last bit.
    EXPECT_EQ(frames[0].left, band.b0 * (1.0 / band.a0));
    // The first value is 1.566632 / 1.283989 = 1.220129. The second is (b1 - a1 * 1.220129) / a0 =
    // 1.979735 * 0.220129 / 1.283989 = 0.339409.
    const double expected[] = {1.220129, 0.339409, 0.180439, 0.088942};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(frames[i].left, expected[i], 5e-7) << i;
        EXPECT_EQ(frames[i].right, frames[i].left) << i;
    }
}

// Off bands must leave the signal exactly as the other bands make it.
TEST(EqDesign, UnusableBandsAreSwitchedOff) {
    // At 44100 Hz the centre must lie strictly below 22050, so that value itself is refused. A
    // gain of 7000 dB means a factor of 10^350, beyond the range of double, and a Q of 1e-320 is
    // positive but so small that dividing by it overflows.
    const BandSetting cases[] = {
        {22050, 6, 1},    {30000, -6, 1},    {kNan, 6, 1},    {kInf, 6, 1},    {-kInf, 6, 1},
        {0, 6, 1},        {-100, 6, 1},      {1000, kNan, 1}, {1000, kInf, 1}, {1000, -kInf, 1},
        {1000, 6, 0},     {1000, 6, -1},     {1000, 6, kNan}, {1000, 6, kInf}, {1000, 7000, 1},
        {1000, -7000, 1}, {1000, 6, 1e-320},
    };
    const auto input = NoiseFrames(500, 3);
    // The reference has an ordinary 0 dB band in the first place, so a refused band must behave
    // exactly like one that was switched off on purpose, with the 3 kHz band after it unaffected.
    auto reference = MakeRecord(44100, 2);
    SetBands(*reference, {{1000, 0, 1}, {3000, 4, 2}});
    auto expected = input;
    aswf::ApplyEq(*reference, expected.data(), 500);
    for (const BandSetting& bad : cases) {
        SCOPED_TRACE(::testing::Message()
                     << bad.frequencyHz << " Hz " << bad.gainDb << " dB Q " << bad.q);
        auto stream = MakeRecord(44100, 2);
        SetBands(*stream, {bad, {3000, 4, 2}});
        EXPECT_EQ(stream->eq.bands[0].gainDb, 0.0);
        // Coefficients must stay finite even in a band that is off, so no NaN or infinity from a
        // refused design remains in the record.
        for (double c : {stream->eq.bands[0].b0, stream->eq.bands[0].b1, stream->eq.bands[0].b2,
                         stream->eq.bands[0].a0, stream->eq.bands[0].a1, stream->eq.bands[0].a2}) {
            EXPECT_TRUE(std::isfinite(c));
        }
        auto frames = input;
        aswf::ApplyEq(*stream, frames.data(), 500);
        EXPECT_TRUE(SameBits(Flat(expected), Flat(frames)));
    }
}

// With numerator and denominator exchanged, the two responses multiply to 1, so the pair returns
// the input when both bands start from rest. Only rounding is left, hence a tolerance and not
// equal bits.
TEST(EqFilter, CutUndoesTheBoostAtTheSameFrequencyAndQ) {
    const BandSetting cases[] = {{1000, 6, 1}, {80, 12, 4}, {12000, 3, 0.5}, {21000, 18, 8}};
    const auto input = NoiseFrames(4000, 5);
    for (const BandSetting& boost : cases) {
        SCOPED_TRACE(boost.frequencyHz);
        auto stream = MakeRecord(44100, 2);
        SetBands(*stream, {boost, {boost.frequencyHz, -boost.gainDb, boost.q}});
        auto frames = input;
        aswf::ApplyEq(*stream, frames.data(), 4000);
        EXPECT_TRUE(SamplesNear(Flat(input), Flat(frames), 1e-12));
    }
}

// Amplitude of frames' left members at angular frequency w, over whole periods.
double Amplitude(const std::vector<StereoFrame>& frames, size_t from, double w) {
    // For a tone of amplitude A and any phase p, the two sums over N frames come to A * N / 2
    // times cos p and sin p. The root of their squares times 2 / N is therefore A, whatever phase
    // shift the filter adds. A part period would leave a remainder in both sums.
    double s = 0.0, c = 0.0;
    for (size_t n = from; n < frames.size(); ++n) {
        s += frames[n].left * std::sin(w * static_cast<double>(n));
        c += frames[n].left * std::cos(w * static_cast<double>(n));
    }
    const double count = static_cast<double>(frames.size() - from);
    return 2.0 * std::sqrt(s * s + c * c) / count;
}

TEST(EqFilter, GainAtTheCentreAndUnityAtTheEnds) {
    // At 48 kHz each frequency has a whole number of frames per period.
    const BandSetting cases[] = {{1000, 6, 1}, {100, -12, 2}, {6000, 9, 0.7}, {16000, -4, 3}};
    // The first 48000 frames let the filter's transient die away and are not measured. The next
    // 48000 hold whole periods of every case: 1000 periods of 48 frames at 1 kHz, and 16000
    // periods of 3 frames at 16 kHz.
    constexpr int32_t kSettle = 48000;
    constexpr int32_t kMeasure = 48000;
    for (const BandSetting& setting : cases) {
        SCOPED_TRACE(setting.frequencyHz);
        auto stream = MakeRecord(48000, 1);
        SetBands(*stream, {setting});
        const double w0 = 2.0 * kPi * setting.frequencyHz / 48000.0;

        std::vector<StereoFrame> sine(kSettle + kMeasure);
        for (size_t n = 0; n < sine.size(); ++n)
            sine[n].left = std::sin(w0 * static_cast<double>(n));
        aswf::ApplyEq(*stream, sine.data(), static_cast<int32_t>(sine.size()));
        EXPECT_NEAR(Amplitude(sine, kSettle, w0), std::pow(10.0, setting.gainDb / 20.0), 1e-9);

        std::vector<StereoFrame> dc(kSettle + 10, StereoFrame{0.25, 0.0});
        std::vector<StereoFrame> nyquist(kSettle + 10);
        // Alternating signs make a tone at half the sample rate, the upper end of the spectrum.
        // The output alternates too, which is why its magnitude is compared below.
        for (size_t n = 0; n < nyquist.size(); ++n) nyquist[n].left = n % 2 == 0 ? 0.25 : -0.25;
        // All three signals pass through one record, so the histories are cleared between them;
        // the band design is kept.
        ClearEqHistory(*stream);
        aswf::ApplyEq(*stream, dc.data(), static_cast<int32_t>(dc.size()));
        ClearEqHistory(*stream);
        aswf::ApplyEq(*stream, nyquist.data(), static_cast<int32_t>(nyquist.size()));
        for (size_t n = kSettle; n < dc.size(); ++n) {
            EXPECT_NEAR(dc[n].left, 0.25, 1e-12) << n;
            EXPECT_NEAR(std::fabs(nyquist[n].left), 0.25, 1e-12) << n;
        }
    }
}

// Ten bands drawn at random, some at 0 dB, some left at rest and some with
// arbitrary histories (so that no relation between neighbours is assumed).
void RandomBands(AswfStream& stream, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<BandSetting> settings;
    for (int k = 0; k < kEqBandCount; ++k) {
        // About three bands in ten get 0 dB and are off; the others fall between -15 and 15 dB.
        // The frequency below is 20 * 1000^u, spread evenly by ratio from 20 Hz to 20 kHz, which
        // stays under half of 44100. The order of the draws decides what each seed produces.
        const double gain = unit(random) < 0.3 ? 0.0 : unit(random) * 30.0 - 15.0;
        settings.push_back({20.0 * std::pow(1000.0, unit(random)), gain, 0.3 + unit(random) * 5.0});
    }
    SetBands(stream, settings);
    // Histories are filled after SetBands, and in about half of the records only. Off bands
    // receive them as well, so both forms must also agree on how they treat those.
    if (unit(random) < 0.5) {
        for (EqBand& band : stream.eq.bands) {
            for (aswf::EqHistory& h : band.history) {
                h = aswf::EqHistory{unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5,
                                    unit(random) - 0.5};
            }
        }
    }
}

TEST(EqFastForm, MatchesThePlainFormBitForBit) {
    const int32_t counts[] = {0, 1, 2, 3, 4, 5, 7, 64, 99, 1000, 4096, 4097};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        // Every third seed is mono. The noise still has a nonzero right member there, so a form
        // that touched it would differ from the other.
        const int32_t channels = seed % 3 == 0 ? 1 : 2;
        auto fast = MakeRecord(44100, channels);
        RandomBands(*fast, random);
        // The copy is taken after the bands and histories are set, so both forms start from
        // identical state. An earlier copy would compare two different filters.
        auto plain = std::make_unique<AswfStream>(*fast);
        // Consecutive calls of varied lengths carry the histories on.
        for (int call = 0; call < 4; ++call) {
            const int32_t count = counts[random() % std::size(counts)];
            const auto input = NoiseFrames(count, seed * 10 + static_cast<uint32_t>(call));
            auto fastFrames = input;
            auto plainFrames = input;
            aswf::ApplyEq(*fast, fastFrames.data(), count);
            aswf::ApplyEqPlain(*plain, plainFrames.data(), count);
            ASSERT_TRUE(SameBits(Flat(plainFrames), Flat(fastFrames))) << count;
            // The state is compared after each call as well as the output, since a history that
            // went wrong on the last frames would otherwise show only in a later call, or not at
            // all after the fourth.
            ASSERT_TRUE(SameBits(BandState(*plain), BandState(*fast))) << count;
        }
    }
}

// Runs every count from no active band to all of them, so however the fast form groups bands, each
// possible remainder occurs. Boosts of 7 dB alternate with cuts of 5 dB.
TEST(EqFastForm, AnyNumberOfActiveBands) {
    for (int active = 0; active <= kEqBandCount; ++active) {
        for (int32_t channels : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << active << " bands, " << channels << " channels");
            std::vector<BandSetting> settings;
            for (int k = 0; k < active; ++k)
                settings.push_back({100.0 * (k + 1), k % 2 ? -5.0 : 7.0, 1.5});
            auto fast = MakeRecord(44100, channels);
            SetBands(*fast, settings);
            auto plain = std::make_unique<AswfStream>(*fast);
            const auto input = NoiseFrames(301, 9, channels == 1);
            auto fastFrames = input;
            auto plainFrames = input;
            aswf::ApplyEq(*fast, fastFrames.data(), 301);
            aswf::ApplyEqPlain(*plain, plainFrames.data(), 301);
            EXPECT_TRUE(SameBits(Flat(plainFrames), Flat(fastFrames)));
            EXPECT_TRUE(SameBits(BandState(*plain), BandState(*fast)));
        }
    }
}

// A non-finite sample, or a sum that overflows, must cost one frame, not the
// rest of the channel: that frame keeps its value and every band it passes
// restarts from rest. So from the next frame on the output is that of a
// signal silent up to and including the bad frame, and the other channel is
// untouched. Positions cover both sides of the fast form's 1024-frame checks.
TEST(EqFilter, ANonFiniteSampleCostsOneFrameAndRestartsTheBands) {
    const double bad[] = {kNan, kInf, -kInf, 1.7e308};  // the last overflows in the boost
    // Frame 1023 is the last of the first 1024 and frame 1024 the first of the next. With 2999 the
    // bad sample is the final frame, so no output follows it and the restart shows only in the
    // band state.
    const int32_t positions[] = {0, 500, 1023, 1024, 2999};
    const int32_t count = 3000;
    for (int bands : {1, 10}) {
        std::vector<BandSetting> settings;
        for (int k = 0; k < bands; ++k)
            settings.push_back({200.0 * (k + 1), k % 2 ? -6.0 : 12.0, 1.2});
        for (double value : bad) {
            for (int32_t at : positions) {
                for (int32_t channels : {1, 2}) {
                    SCOPED_TRACE(::testing::Message() << bands << " bands, " << value << " at "
                                                      << at << ", " << channels << " channels");
                    const auto input = NoiseFrames(count, 17, channels == 1);
                    auto poisoned = input;
                    poisoned[static_cast<size_t>(at)].left = value;
                    // Zeros through a filter at rest leave its histories at zero, so after frame
                    // `at` this signal meets bands that are still at rest. That makes it the model
                    // for a restart at the bad frame.
                    auto silentUntil = input;
                    for (int32_t i = 0; i <= at; ++i)
                        silentUntil[static_cast<size_t>(i)].left = 0.0;

                    auto fast = MakeRecord(44100, channels);
                    SetBands(*fast, settings);
                    // Four records share one design and start from rest: fast and plain take the
                    // bad signal, reference the clean input, and restarted the silenced one. The
                    // copies must be made before the first ApplyEq call.
                    auto plain = std::make_unique<AswfStream>(*fast);
                    auto reference = std::make_unique<AswfStream>(*fast);
                    auto restarted = std::make_unique<AswfStream>(*fast);
                    auto fastFrames = poisoned;
                    auto plainFrames = poisoned;
                    auto clean = input;
                    aswf::ApplyEq(*fast, fastFrames.data(), count);
                    aswf::ApplyEqPlain(*plain, plainFrames.data(), count);
                    aswf::ApplyEqPlain(*reference, clean.data(), count);
                    aswf::ApplyEqPlain(*restarted, silentUntil.data(), count);
                    ASSERT_TRUE(SameBits(Flat(plainFrames), Flat(fastFrames)));
                    ASSERT_TRUE(SameBits(BandState(*plain), BandState(*fast)));

                    const double got = fastFrames[static_cast<size_t>(at)].left;
                    if (std::isnan(value)) {
                        EXPECT_TRUE(std::isnan(got));
                    } else {
                        // This also holds for 1.7e308, which is finite on input: the frame keeps
                        // the overflowed sum and not the original sample.
                        EXPECT_EQ(got, value > 0.0 ? kInf : -kInf);  // converts to full scale
                    }
                    for (int32_t i = 0; i < count; ++i) {
                        const size_t k = static_cast<size_t>(i);
                        // Earlier frames must match the clean run, which shows that a check made
                        // later in the block does not disturb output before the bad frame. Frame
                        // `at` was judged above and is left out here.
                        if (i < at) {
                            ASSERT_EQ(fastFrames[k].left, clean[k].left) << i;
                        } else if (i > at) {
                            ASSERT_EQ(fastFrames[k].left, silentUntil[k].left) << i;
                        }
                        ASSERT_EQ(fastFrames[k].right, clean[k].right) << i;
                    }
                }
            }
        }
    }
}

// Histories carry from one call to the next, so cutting 200 frames into two calls of 100 must not
// change a bit. The 0 dB band between two active ones checks that an off band does not break the
// chain.
TEST(EqFilter, SplitCallsEqualOneCall) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        auto whole = MakeRecord(44100, channels);
        SetBands(*whole, {{200, 8, 2}, {1000, 0, 1}, {5000, -6, 1}});
        auto split = std::make_unique<AswfStream>(*whole);
        auto once = NoiseFrames(200, 4, channels == 1);
        auto twice = once;
        aswf::ApplyEq(*whole, once.data(), 200);
        aswf::ApplyEq(*split, twice.data(), 100);
        aswf::ApplyEq(*split, twice.data() + 100, 100);
        EXPECT_TRUE(SameBits(Flat(once), Flat(twice)));
    }
}

TEST(EqFilter, EmptyCallKeepsActiveHistoriesAndClearsOffBands) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        auto stream = MakeRecord(44100, channels);
        SetBands(*stream, {{1000, 6, 1}, {2000, 0, 1}});
        for (EqBand& band : stream->eq.bands) {
            for (aswf::EqHistory& h : band.history) h = aswf::EqHistory{0.1, 0.2, 0.3, 0.4};
        }
        // With a count of 0 there is no frame to read, so a null pointer is accepted.
        aswf::ApplyEq(*stream, nullptr, 0);
        EXPECT_EQ(stream->eq.bands[0].history[0].y2, 0.4);
        EXPECT_EQ(stream->eq.bands[0].history[1].x1, 0.1);
        // Even an empty call clears an off band, so stale samples are not waiting there if the
        // band is later given a gain.
        EXPECT_EQ(stream->eq.bands[1].history[0].x1, 0.0);
        EXPECT_EQ(stream->eq.bands[1].history[0].y2, 0.0);
        // A mono stream filters, and so clears, only its left history.
        EXPECT_EQ(stream->eq.bands[1].history[1].y2, channels == 2 ? 0.0 : 0.4);
    }
}

TEST(EqFilter, MonoTouchesOnlyTheLeftMember) {
    auto stream = MakeRecord(44100, 1);
    SetBands(*stream, {{300, 9, 1}, {4000, -9, 2}});
    auto frames = NoiseFrames(1000, 6);  // right members deliberately not 0
    const auto input = frames;
    aswf::ApplyEq(*stream, frames.data(), 1000);
    size_t leftChanged = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].right, input[i].right) << i;
        if (frames[i].left != input[i].left) ++leftChanged;
    }
    EXPECT_GT(leftChanged, 900u);
    // The history of the right channel is still at the zero it was created with, so mono
    // processing did not run the filter there even though the right members hold noise.
    EXPECT_EQ(stream->eq.bands[0].history[1].y1, 0.0);
}

// The render request consumes the reset flag before it reads, whether or not
// the equaliser is on.
TEST(EqRender, ResetFlagIsConsumedEvenWhileOff) {
    aswf::test::TempDir dir;
    const auto path =
        dir.Write("r.wav", aswf::test::MakeWav16(44100, 2, aswf::test::NoiseCodes16(400, 2, 8)));
    auto stream = std::make_unique<AswfStream>();
    ASSERT_EQ(aswf::OpenStream(*stream, path.c_str()), aswf::OpenResult::kOpened);
    // With enable 0 the bands are still designed, so the coefficients can be recorded here and
    // compared after the reset.
    SetBands(*stream, {{1000, 6, 1}}, 0);
    const EqBand designed = stream->eq.bands[0];
    // Values are planted in the history so that a clear can be told from a history that was zero
    // all along.
    stream->eq.bands[0].history[0] = aswf::EqHistory{0.1, 0.2, 0.3, 0.4};
    std::vector<StereoFrame> frames(100);

    aswf::RenderFrames(*stream, 0, 100, frames.data());
    EXPECT_EQ(stream->eq.bands[0].history[0].y2, 0.4);  // off and no reset: left alone

    // The flag is set by hand, as a request that the next render must carry out once. It has to
    // come back false, or every later render would clear the histories again.
    stream->eq.reset = true;
    aswf::RenderFrames(*stream, 0, 100, frames.data());
    EXPECT_FALSE(stream->eq.reset);
    EXPECT_EQ(stream->eq.bands[0].history[0].x1, 0.0);
    EXPECT_EQ(stream->eq.bands[0].history[0].y2, 0.0);
    EXPECT_EQ(stream->eq.bands[0].b0, designed.b0);  // the design stays
    EXPECT_EQ(stream->eq.bands[0].a2, designed.a2);
}

}  // namespace
