// The player's feeder and callback without an audio device or a clock: the
// test plays the callback's part itself, in callbacks of its own size, and
// holds what comes out to renders of fresh handles given the same calls.
#include "play/feeder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "cli/chain.h"
#include "compare.h"
#include "play/playback.h"
#include "play/ring.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::SameBits;
using aswf::test::StreamHandle;
using aswf_play::BlockRing;
using aswf_play::Feeder;
using aswf_play::FeederSetup;
using aswf_play::Heard;
using aswf_play::Mailbox;
using aswf_play::Motion;
using aswf_play::Playback;
using aswf_render::ChainSettings;

constexpr int32_t kRate = 44100;
constexpr int32_t kSongFrames = 6 * kRate;
// As the feeder makes them: a crossfade of 20 ms, fades of 10 ms, and a
// run-in of 100 ms for a handle freshly set.
constexpr int32_t kCrossfade = 882;
constexpr int32_t kFade = 441;
constexpr int32_t kRunIn = 4410;
// A callback's size that is no multiple of the feeder's blocks.
constexpr int32_t kCallback = 300;

// What a fresh handle renders with settings from output position `from`,
// after the run-in the feeder gives a handle it sets afresh.
std::vector<int16_t> FreshRender(const std::string& path, const ChainSettings& s, int64_t from,
                                 int32_t frames, bool runIn) {
    StreamHandle handle(path);
    aswf_render::ApplyChain(handle.get(), s, s.mix, kRate);
    const auto start = static_cast<int32_t>(from - (runIn ? kRunIn : 0));
    std::vector<int16_t> codes =
        handle.Render16(start, static_cast<int32_t>(from - start) + frames, 2);
    codes.erase(codes.begin(), codes.begin() + 2 * (from - start));
    return codes;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& codes, int64_t frame, int64_t frames) {
    return {codes.begin() + 2 * frame, codes.begin() + 2 * (frame + frames)};
}

class FeederTest : public ::testing::Test {
public:
    void SetUp() override {
        // Two tones with a slow swell: the stretch has something to align.
        std::vector<double> samples = aswf::test::Sine(kRate, kSongFrames, 2, 220.0, 330.0, 0.4);
        for (int32_t i = 0; i < kSongFrames; ++i) {
            const double swell = 0.7 + 0.3 * std::sin(2.0 * 3.141592653589793 * 0.5 * i / kRate);
            samples[2 * i] *= swell;
            samples[2 * i + 1] *= swell;
        }
        path_ = dir_.Write("song.wav", aswf::test::MakeWav({}, samples));
    }

    void Start(const ChainSettings& settings, std::optional<int64_t> limit = std::nullopt,
               std::optional<aswf_play::ActiveLoop> loop = std::nullopt,
               aswf_play::SpeedTrainer trainer = {}) {
        a_.emplace(path_);
        b_.emplace(path_);
        settings_ = settings;
        FeederSetup setup;
        setup.handles[0] = a_->get();
        setup.handles[1] = b_->get();
        setup.sampleRate = kRate;
        setup.channels = 2;
        setup.songFrames = kSongFrames;
        setup.settings = settings;
        setup.limitFrames = limit;
        setup.loop = loop;
        setup.trainer = trainer;
        // Enough for one callback; PlayOutRing empties it, so that a
        // request then takes effect at the next frame played.
        setup.aheadFrames = 4 * aswf_play::kBlockFrames;
        mailbox_.settings = settings;
        mailbox_.loop = loop;
        mailbox_.trainer = trainer;
        feeder_.emplace(setup, ring_, mailbox_);
    }

    // Plays frames as the audio callback would, in callbacks of kCallback.
    std::vector<int16_t> Play(int32_t frames) {
        std::vector<int16_t> out;
        std::vector<int16_t> buffer(2 * kCallback);
        for (int32_t done = 0; done < frames; done += kCallback) {
            feeder_->Feed();
            const int32_t n = std::min(kCallback, frames - done);
            playback_.Fill(buffer.data(), n);
            out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
            songFrames_.push_back(heard_.songFrame.load());
        }
        return out;
    }

    // Plays until the ring has nothing left: every request posted so far
    // starts at the next frame played.
    std::vector<int16_t> PlayOutRing() {
        std::vector<int16_t> out;
        std::vector<int16_t> buffer(2);
        while (ring_.Queued() > 0) {
            playback_.Fill(buffer.data(), 1);
            out.insert(out.end(), buffer.begin(), buffer.end());
        }
        return out;
    }

    void ChangeSettings(const ChainSettings& settings) {
        mailbox_.settings = settings;
        ++mailbox_.settingsVersion;
    }

    aswf::test::TempDir dir_;
    std::string path_;
    std::optional<StreamHandle> a_, b_;
    ChainSettings settings_;
    BlockRing ring_{16};
    Heard heard_;
    Playback playback_{ring_, heard_, 2};
    Mailbox mailbox_;
    std::optional<Feeder> feeder_;
    std::vector<double> songFrames_;  // the place heard after each callback
};

ChainSettings EveryStage() {
    ChainSettings s;
    s.tempo = 0.9;
    s.pitch = std::exp2(-2.0 / 12.0);
    s.vocalMode = 1;
    s.eq = {{60.0, 6.0, 3.0}, {3000.0, -4.0, 4.0}};
    s.volume = 0.7;
    return s;
}

TEST_F(FeederTest, UnchangedSettingsPlayTheRenderersCodesAndStopWhereAsked) {
    const int64_t limit = 2 * kRate + 123;
    Start(EveryStage(), limit);
    const std::vector<int16_t> played = Play(static_cast<int32_t>(limit) + 5 * kCallback);
    const std::vector<int16_t> expected =
        FreshRender(path_, EveryStage(), 0, static_cast<int32_t>(limit), false);
    EXPECT_TRUE(SameBits(expected, Slice(played, 0, limit)));
    // After the last frame asked for, silence that is meant: no underrun.
    EXPECT_TRUE(
        std::all_of(played.begin() + 2 * limit, played.end(), [](int16_t c) { return c == 0; }));
    EXPECT_EQ(heard_.underruns.load(), 0u);
    EXPECT_TRUE(heard_.idle.load());
    EXPECT_EQ(feeder_->CurrentMotion(), Motion::kFinished);
}

// Where a loop's repeat at a tempo starts (half a crossfade before the
// loop's start, in output frames) and where its join is due.
struct Repeat {
    int64_t from;
    int64_t join;
};
Repeat RepeatAt(double tempo, double startSeconds, double endSeconds) {
    const double half = kCrossfade / 2.0;
    return {std::llround(startSeconds * kRate / tempo) - std::llround(half),
            static_cast<int64_t>(std::ceil(endSeconds * kRate / tempo - half))};
}

// Plays 4 s of a loop of 1.0 to 1.5 s from the start at a tempo, and holds
// each repeat to a fresh render at the tempo it should have.
void CheckLoop(FeederTest& t, double tempo, aswf_play::SpeedTrainer trainer,
               const std::vector<double>& repeats) {
    ChainSettings s = EveryStage();
    s.tempo = tempo;
    t.Start(s, std::nullopt, aswf_play::ActiveLoop{1.0, 1.5}, trainer);
    const std::vector<int16_t> played = t.Play(4 * kRate);
    // Up to the first join, the renderer's codes from the start.
    int64_t at = RepeatAt(tempo, 1.0, 1.5).join;
    EXPECT_TRUE(SameBits(FreshRender(t.path_, s, 0, static_cast<int32_t>(at), false),
                         Slice(played, 0, at)));
    // Each repeat past its crossfade: a fresh render at its tempo from half
    // a crossfade before the loop's start, up to its own join.
    for (size_t k = 0; k < repeats.size(); ++k) {
        SCOPED_TRACE("repeat " + std::to_string(k + 1));
        ChainSettings r = s;
        r.tempo = repeats[k];
        const Repeat repeat = RepeatAt(r.tempo, 1.0, 1.5);
        const int64_t length = repeat.join - repeat.from;
        EXPECT_NEAR(static_cast<double>(length), 0.5 * kRate / r.tempo, 1.0);
        ASSERT_LE(at + length, static_cast<int64_t>(played.size() / 2));
        const std::vector<int16_t> fresh =
            FreshRender(t.path_, r, repeat.from, static_cast<int32_t>(length), true);
        EXPECT_TRUE(SameBits(Slice(fresh, kCrossfade, length - kCrossfade),
                             Slice(played, at + kCrossfade, length - kCrossfade)));
        at += length;
    }
    EXPECT_GE(t.mailbox_.repeats, repeats.size());
    EXPECT_EQ(t.mailbox_.settings.tempo, repeats.back()) << "the trainer's tempo, for the keys";
    EXPECT_EQ(t.heard_.underruns.load(), 0u);
}

TEST_F(FeederTest, ALoopRepeatsItsRenderAtItsLengthInTheSongsTime) {
    CheckLoop(*this, 0.9, {}, {0.9, 0.9, 0.9, 0.9});
}

TEST_F(FeederTest, TheTrainerPlaysEachRepeatAStepFasterUpToItsTarget) {
    CheckLoop(*this, 0.8, {true, 1.0, 0.1}, {0.9, 1.0, 1.0, 1.0});
}

TEST_F(FeederTest, ANewSettingIsCrossfadedInAndThenPlaysAlone) {
    ChainSettings quieter;
    quieter.volume = 0.5;
    Start(ChainSettings{});
    std::vector<int16_t> played = Play(kRate);
    const std::vector<int16_t> queued = PlayOutRing();
    played.insert(played.end(), queued.begin(), queued.end());
    const auto at = static_cast<int64_t>(played.size() / 2);
    ChangeSettings(quieter);
    const std::vector<int16_t> after = Play(kRate / 2);
    played.insert(played.end(), after.begin(), after.end());

    // Tempo 1 keeps output and song positions equal, so both sides of the
    // crossfade are renders at the same positions.
    const std::vector<int16_t> old = FreshRender(path_, {}, 0, kRate * 3 / 2, false);
    const std::vector<int16_t> fresh = FreshRender(path_, quieter, at, kRate / 2, /*runIn=*/true);
    EXPECT_TRUE(SameBits(Slice(old, 0, at), Slice(played, 0, at)));
    for (int64_t i = 0; i < 2 * kCrossfade; ++i) {
        const int16_t a = old[2 * at + i], b = fresh[i], mixed = played[2 * at + i];
        ASSERT_GE(mixed, std::min(a, b) - 1) << "frame " << at + i / 2;
        ASSERT_LE(mixed, std::max(a, b) + 1) << "frame " << at + i / 2;
    }
    // It begins near the old signal and ends near the new one.
    EXPECT_LE(std::abs(played[2 * at] - old[2 * at]), std::abs(old[2 * at] - fresh[0]) / 8 + 1);
    const int64_t end = at + kCrossfade;
    EXPECT_TRUE(SameBits(Slice(fresh, kCrossfade, kRate / 2 - kCrossfade),
                         Slice(played, end, kRate / 2 - kCrossfade)));
}

TEST_F(FeederTest, ATempoChangeKeepsThePlaceInTheSong) {
    Start(ChainSettings{});
    // At tempo 1 the song has reached the frames played; the change
    // starts at the next one.
    const double songAt = static_cast<double>(Play(kRate).size() / 2 + PlayOutRing().size() / 2);
    ChainSettings slower;
    slower.tempo = 0.5;
    slower.pitch = std::exp2(3.0 / 12.0);
    ChangeSettings(slower);
    const std::vector<int16_t> after = Play(kRate / 2);

    // Output position x * 1 / 0.5 of the slower handle plays song frame x.
    const auto from = static_cast<int64_t>(std::llround(songAt / 0.5));
    const std::vector<int16_t> fresh = FreshRender(path_, slower, from, kRate / 2, true);
    EXPECT_TRUE(SameBits(Slice(fresh, kCrossfade, kRate / 2 - kCrossfade),
                         Slice(after, kCrossfade, kRate / 2 - kCrossfade)));
    // The song goes on from where it was, at half the pace.
    const double last = songFrames_.back();
    EXPECT_NEAR(last - songAt, 0.5 * (kRate / 2), 2.0 * aswf_play::kBlockFrames);
}

TEST_F(FeederTest, ASeekFadesOutAndInAtTheNewPlace) {
    Start(ChainSettings{});
    const double songAt = static_cast<double>(Play(kRate).size() / 2 + PlayOutRing().size() / 2);
    mailbox_.seekBySeconds = 2.0;
    const std::vector<int16_t> after = Play(kRate);
    const std::vector<int16_t> old = FreshRender(path_, {}, 0, kSongFrames, false);

    // The old place fades out: never louder than it was.
    const auto at = static_cast<int64_t>(songAt);
    for (int64_t i = 0; i < 2 * kFade; ++i) {
        ASSERT_LE(std::abs(after[i]), std::abs(old[2 * at + i]) + 1) << "frame " << i / 2;
    }
    // The fade out played its own frames: the new place is two seconds on
    // from where the fade began, and after the fade in it is the song.
    const int64_t target = at + 2 * kRate;
    EXPECT_TRUE(
        SameBits(Slice(old, target + kFade, kRate / 2), Slice(after, 2 * kFade, kRate / 2)));
    EXPECT_NEAR(songFrames_.back(), static_cast<double>(target + kRate - kFade),
                2.0 * aswf_play::kBlockFrames);
}

TEST_F(FeederTest, APauseEndsWithAFadeAndNoUnderrunAndResumesInPlace) {
    Start(ChainSettings{});
    std::vector<int16_t> played = Play(kRate);
    const std::vector<int16_t> rest = PlayOutRing();
    played.insert(played.end(), rest.begin(), rest.end());
    const auto at = static_cast<int64_t>(played.size() / 2);
    mailbox_.paused = true;
    const std::vector<int16_t> paused = Play(kRate / 4);
    EXPECT_EQ(mailbox_.motion, Motion::kPaused);
    EXPECT_TRUE(heard_.idle.load());
    EXPECT_EQ(heard_.underruns.load(), 0u);
    EXPECT_TRUE(
        std::all_of(paused.begin() + 2 * kFade, paused.end(), [](int16_t c) { return c == 0; }));

    mailbox_.paused = false;
    const std::vector<int16_t> resumed = Play(kRate / 4);
    EXPECT_EQ(mailbox_.motion, Motion::kPlaying);
    // The same handle goes on after the frames of the fade out: after the
    // fade in, the song as if nothing had happened.
    const std::vector<int16_t> old = FreshRender(path_, {}, 0, 3 * kRate, false);
    EXPECT_TRUE(SameBits(Slice(old, at + 2 * kFade, kRate / 8), Slice(resumed, kFade, kRate / 8)));
    EXPECT_EQ(heard_.underruns.load(), 0u);
}

TEST(Playback, CountsAShortfallOnlyWhenMoreWasDue) {
    BlockRing ring(4);
    Heard heard;
    Playback playback(ring, heard, 1);
    int16_t out[600];
    playback.Fill(out, 600);  // before the first block: nothing was due
    EXPECT_EQ(heard.underruns.load(), 0u);
    for (const bool last : {false, true}) {
        aswf_play::Block* block = ring.Claim();
        ASSERT_NE(block, nullptr);
        block->frames = 100;
        block->last = last;
        std::fill(block->codes, block->codes + 100, int16_t{7});
        ring.Publish();
        playback.Fill(out, 600);
        EXPECT_EQ(out[99], 7);
        EXPECT_EQ(out[100], 0);
        // The block that said nothing follows ends the count at one.
        EXPECT_EQ(heard.underruns.load(), 1u);
        EXPECT_EQ(heard.idle.load(), last);
    }
    playback.Fill(out, 600);  // after a last block the silence is meant
    EXPECT_EQ(heard.underruns.load(), 1u);
    EXPECT_EQ(heard.frames.load(), 200u);
}

}  // namespace
