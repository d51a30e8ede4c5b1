/*
 * Renders the song block by block into a ring, some way ahead of what is heard, and carries out
 * the requests left in a mailbox. Run calls Feed over and over; Feed copies the requests, acts on
 * a stopped song and renders until enough is queued. Of two voices, each with its own handle, one
 * plays while the other is prepared: new settings and loop repeats are crossfaded, a seek fades
 * out, changes voice and fades in. One ramp runs at a time, and later requests wait for its end.
 * The mailbox's mutex is released before any rendering.
 */
#include "play/feeder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

namespace aswf_play {

namespace {

// A crossfade between two settings: short enough to be heard as the
// change itself, long enough that no step of the join is larger than the
// signal's own.
constexpr double kCrossfadeSeconds = 0.020;
// A seek's fade out and in, a pause's and a resume's.
constexpr double kFadeSeconds = 0.010;
// How long a freshly set handle runs before it is heard: the equaliser's
// memory and the stretch's first block settle in it.
constexpr double kRunInSeconds = 0.100;

int32_t FramesOf(double seconds, int sampleRate) {
    // At least one frame, since ramp lengths are divided by: 20 ms at 48000 Hz is 960 frames, but
    // a tiny rate could round to none.
    return std::max(1, static_cast<int32_t>(std::lround(seconds * sampleRate)));
}

// Rises from 0 to 1 over frames; the fading-out side takes 1 - Rise, so the
// two gains always sum to one and a crossfade of two signals steps by no
// more than the larger of their own steps plus the gain's slope.
double Rise(int32_t frame, int32_t frames) {
    // The half frame makes the curve symmetrical: its first gain is as far above 0 as its last is
    // below 1, and a ramp of one frame gets 0.5.
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (frame + 0.5) / frames);
}

// Clamped before the cast, so that a value past full scale stays there instead of wrapping to the
// other sign.
int16_t ToCode(double value) {
    return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

}  // namespace

Feeder::Feeder(const FeederSetup& setup, BlockRing& ring, Mailbox& mailbox)
    : setup_(setup), ring_(ring), mailbox_(mailbox), wanted_(setup.settings) {
    voices_[0].handle = setup.handles[0];
    voices_[1].handle = setup.handles[1];
    // The first handle is fresh: set once, it renders exactly what the
    // renderer writes for the same settings from the same place.
    Voice& first = voices_[0];
    aswf_render::ApplyChain(first.handle, wanted_, wanted_.mix, setup_.sampleRate);
    first.tempo = wanted_.tempo;
    // A voice's x counts output frames, not song frames: song frame 96000 at tempo 0.5 is x =
    // 192000.
    first.x = std::llround(static_cast<double>(setup_.startFrame) / first.tempo);
    if (setup.loop) {
        loopStart_ = setup.loop->startSeconds * setup.sampleRate;
        loopEnd_ = setup.loop->endSeconds * setup.sampleRate;
    }
    trainer_ = setup.trainer;
    // Starting in the middle of a song fades in, as a seek does.
    if (setup_.startFrame > 0) {
        ramp_ = Ramp::kIn;
        rampFrames_ = FramesOf(kFadeSeconds, setup_.sampleRate);
    }
}

int64_t Feeder::EndOf(const Voice& voice) const {
    return static_cast<int64_t>(aswf_render::OutputFrames(setup_.songFrames, voice.tempo));
}

void Feeder::TakeRequests() {
    std::lock_guard lock(mailbox_.mutex);
    // A copy is made only when the version has moved, so whoever changes the mailbox's settings
    // must raise settingsVersion as well.
    if (mailbox_.settingsVersion != wantedVersion_) {
        wanted_ = mailbox_.settings;
        wantedVersion_ = mailbox_.settingsVersion;
    }
    pauseWanted_ = mailbox_.paused;
    quitWanted_ = mailbox_.quit;
    const double rate = setup_.sampleRate;
    // A seek to a place replaces relative moves gathered so far, while moves by seconds add up:
    // two presses of 5 seconds before a ramp ends make one seek of 10.
    if (mailbox_.seekToSeconds) {
        seekTo_ = *mailbox_.seekToSeconds * rate;
        seekBy_ = 0.0;
        seekWanted_ = true;
    }
    if (mailbox_.seekBySeconds != 0.0) {
        seekBy_ += mailbox_.seekBySeconds * rate;
        seekWanted_ = true;
    }
    // Emptied under the same lock that read them, so that no seek is carried out twice and none
    // left in between is lost.
    mailbox_.seekToSeconds.reset();
    mailbox_.seekBySeconds = 0.0;
    if (mailbox_.loopVersion != loopVersion_) {
        loopVersion_ = mailbox_.loopVersion;
        loopChanged_ = mailbox_.loop.has_value();
        loopStart_.reset();
        if (mailbox_.loop) {
            loopStart_ = mailbox_.loop->startSeconds * rate;
            loopEnd_ = mailbox_.loop->endSeconds * rate;
        }
        // Read only along with a new loopVersion, so a change of the trainer needs that raised
        // too.
        trainer_ = mailbox_.trainer;
    }
}

void Feeder::TakeLoop() {
    // The flag is cleared even when nothing follows from it, and a seek already asked for wins
    // over the jump to the loop.
    if (!std::exchange(loopChanged_, false) || !loopStart_ || seekWanted_) return;
    // A loop set or turned on ahead of the place played goes there at
    // once; one behind it is reached by playing on into its end.
    const double at = motion_ == Motion::kPlaying ? SongFrame(voices_[active_]) : stoppedSong_;
    if (at < *loopStart_ || (motion_ != Motion::kPlaying && at >= loopEnd_)) {
        seekTo_ = *loopStart_;
        seekBy_ = 0.0;
        seekWanted_ = true;
    }
}

int64_t Feeder::FramesToRepeat(const Voice& voice) const {
    // The repeat starts half a crossfade before the loop's end.
    const double half = 0.5 * FramesOf(kCrossfadeSeconds, setup_.sampleRate);
    // At 48000 Hz and tempo 1, a loop end at song frame 480000 is due at x = 479520, half of the
    // 960-frame crossfade earlier.
    const double due = std::ceil(loopEnd_ / voice.tempo - half);
    return std::max<int64_t>(1, static_cast<int64_t>(due) - voice.x);
}

void Feeder::StartRepeat() {
    const Voice& playing = voices_[active_];
    const int32_t crossfade = FramesOf(kCrossfadeSeconds, setup_.sampleRate);
    const double half = 0.5 * crossfade;
    // True at once for a place already past the loop's end, which is how a loop set behind the
    // place played gets its jump back.
    if (!loopStart_ || static_cast<double>(playing.x) < loopEnd_ / playing.tempo - half) return;
    if (trainer_.on) {
        const double next = NextTrainerTempo(wanted_.tempo, trainer_);
        if (next != wanted_.tempo) {
            wanted_.tempo = next;
            // This lock ends with the block, before Prepare renders and before the mutex is taken
            // again below.
            std::lock_guard lock(mailbox_.mutex);
            // A change of the keys not yet taken keeps its own and gets
            // this tempo with it, at its next reading.
            const bool current = mailbox_.settingsVersion == wantedVersion_;
            mailbox_.settings.tempo = next;
            ++mailbox_.settingsVersion;
            if (current) wantedVersion_ = mailbox_.settingsVersion;
            mailbox_.trainerTempo = next;
            ++mailbox_.trainerSteps;
        }
    }
    Voice& next = voices_[1 - active_];
    // The incoming voice starts half a crossfade before the loop's start, as the outgoing one is
    // half a crossfade before its end. Start and end meet in the middle of the join, so the loop
    // keeps its length.
    Prepare(next, *loopStart_, static_cast<int64_t>(std::llround(half)));
    ramp_ = Ramp::kCrossfade;
    rampFrames_ = crossfade;
    rampDone_ = 0;
    ++repeats_;
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.repeats = repeats_;
}

// Sets paused here and in the mailbox; without that the next Feed would read the old state and
// start the song again. Takes the mutex itself, so it must not be called with it held.
void Feeder::Stop(Motion motion, double songFrame) {
    motion_ = motion;
    ramp_ = Ramp::kNone;
    after_ = After::kNothing;
    stoppedSong_ = songFrame;
    pauseWanted_ = true;
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.motion = motion;
    mailbox_.stoppedSongFrame = songFrame;
    mailbox_.paused = true;
}

// Clears the handle, sets it to the wanted settings and runs it in, so that its next frame is
// leadFrames before songFrame. The voice must not be heard at the time. The run-in goes through
// scratch_[0] and is thrown away, so no call may fall between rendering a ramp's signals and
// mixing them.
void Feeder::Prepare(Voice& voice, double songFrame, int64_t leadFrames) {
    AswfClrSts(voice.handle);
    aswf_render::ApplyChain(voice.handle, wanted_, wanted_.mix, setup_.sampleRate);
    appliedVersion_ = wantedVersion_;
    voice.tempo = wanted_.tempo;
    const int64_t heardFrom = std::llround(songFrame / voice.tempo) - leadFrames;
    // At 48000 Hz, song frame 96000 at tempo 0.5 is to be heard from x = 192000, so rendering
    // starts at 187200. Near the song's start x begins below zero.
    voice.x = heardFrom - FramesOf(kRunInSeconds, setup_.sampleRate);
    while (voice.x < heardFrom) {
        Render(voice, scratch_[0],
               static_cast<int>(std::min<int64_t>(kBlockFrames, heardFrom - voice.x)));
    }
}

void Feeder::Render(Voice& voice, int16_t* codes, int frames) {
    AswfGetData(voice.handle, codes, static_cast<int32_t>(voice.x), frames, 16, setup_.channels);
    voice.x += frames;
}

void Feeder::ActWhileStopped() {
    if (quitWanted_) {
        Stop(Motion::kFinished, stoppedSong_);
        return;
    }
    const double songFrames = static_cast<double>(setup_.songFrames);
    if (seekWanted_) {
        stoppedSong_ = std::clamp(seekTo_.value_or(stoppedSong_) + seekBy_, 0.0, songFrames);
        seekTo_.reset();
        seekBy_ = 0.0;
        seekWanted_ = false;
        stoppedChanged_ = true;
        // Moved back from the end, the song waits there to be resumed.
        if (motion_ == Motion::kEnded && stoppedSong_ < songFrames) motion_ = Motion::kPaused;
        std::lock_guard lock(mailbox_.mutex);
        mailbox_.motion = motion_;
        mailbox_.stoppedSongFrame = stoppedSong_;
    }
    // Settings changed during a pause are not rendered yet, only noted: the handle is prepared
    // once, on resuming, however many keys were pressed.
    if (wantedVersion_ != appliedVersion_) stoppedChanged_ = true;
    if (pauseWanted_) return;
    // Played again at the end, the song starts over.
    if (motion_ == Motion::kEnded || stoppedSong_ >= songFrames) {
        stoppedSong_ = 0.0;
        stoppedChanged_ = true;
    }
    // With nothing changed, the paused voice plays on from its own x with its handle's state
    // intact and needs no run-in.
    if (stoppedChanged_) {
        active_ = 1 - active_;
        Prepare(voices_[active_], stoppedSong_);
        stoppedChanged_ = false;
    }
    ramp_ = Ramp::kIn;
    rampDone_ = 0;
    rampFrames_ = FramesOf(kFadeSeconds, setup_.sampleRate);
    motion_ = Motion::kPlaying;
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.motion = motion_;
}

void Feeder::StartChange() {
    const Voice& playing = voices_[active_];
    const int32_t fade = FramesOf(kFadeSeconds, setup_.sampleRate);
    // The order is the priority. A seek that comes with a pause stays pending for ActWhileStopped;
    // new settings that come with a seek are applied by the seek's own Prepare and need no
    // crossfade.
    if (quitWanted_ || pauseWanted_) {
        ramp_ = Ramp::kOut;
        after_ = quitWanted_ ? After::kFinish : After::kPause;
        rampFrames_ = fade;
    } else if (seekWanted_) {
        seekTarget_ = std::clamp(seekTo_.value_or(SongFrame(playing)) + seekBy_, 0.0,
                                 static_cast<double>(setup_.songFrames));
        seekTo_.reset();
        seekBy_ = 0.0;
        seekWanted_ = false;
        ramp_ = Ramp::kOut;
        after_ = After::kSeek;
        rampFrames_ = fade;
    } else if (wantedVersion_ != appliedVersion_) {
        // The tempo may differ, so the place is handed over as a song frame and Prepare converts
        // it to the new voice's x.
        Prepare(voices_[1 - active_], SongFrame(playing));
        ramp_ = Ramp::kCrossfade;
        rampFrames_ = FramesOf(kCrossfadeSeconds, setup_.sampleRate);
    } else {
        return;
    }
    rampDone_ = 0;
}

void Feeder::EndRamp() {
    const Ramp ended = ramp_;
    ramp_ = Ramp::kNone;
    // The voice that faded in is now the one playing; the other is free for the next change.
    if (ended == Ramp::kCrossfade) active_ = 1 - active_;
    if (ended != Ramp::kOut) return;
    // Cleared before acting, since Stop and the fade in that follows a seek must not find an old
    // task here.
    switch (std::exchange(after_, After::kNothing)) {
        case After::kSeek:
            active_ = 1 - active_;
            Prepare(voices_[active_], seekTarget_);
            ramp_ = Ramp::kIn;
            rampDone_ = 0;
            rampFrames_ = FramesOf(kFadeSeconds, setup_.sampleRate);
            break;
        case After::kPause:
            Stop(Motion::kPaused, SongFrame(voices_[active_]));
            break;
        case After::kFinish:
            Stop(Motion::kFinished, SongFrame(voices_[active_]));
            break;
        case After::kNothing:
            break;
    }
}

bool Feeder::RenderBlock() {
    // Claimed before any change starts, so that returning without a block leaves ramps and
    // positions untouched.
    Block* block = ring_.Claim();
    if (block == nullptr) return false;
    if (ramp_ == Ramp::kNone) StartChange();
    if (ramp_ == Ramp::kNone) StartRepeat();
    Voice& out = voices_[active_];
    Voice& in = voices_[1 - active_];

    int64_t frames = kBlockFrames;
    if (ramp_ != Ramp::kNone) {
        // A block ends where its ramp ends, so it never holds both faded and plain frames; a long
        // ramp runs on over several blocks.
        frames = std::min<int64_t>(frames, rampFrames_ - rampDone_);
    } else {
        // A ramp is not cut at the song's end and may carry x past it. The clamp then gives an
        // empty block, which still reaches the end check below.
        frames = std::clamp<int64_t>(EndOf(out) - out.x, 0, frames);
        if (loopStart_) frames = std::min(frames, FramesToRepeat(out));
    }
    if (setup_.limitFrames) frames = std::min(frames, *setup_.limitFrames - played_);
    const int n = static_cast<int>(std::max<int64_t>(frames, 0));

    const Voice& shown = ramp_ == Ramp::kCrossfade ? in : out;
    // Noted before Render moves x on. In a crossfade it is the incoming voice's place, where the
    // song goes on.
    block->songFrame = SongFrame(shown);
    block->songStep = shown.tempo;
    block->frames = n;
    block->last = false;
    const int channels = setup_.channels;
    if (ramp_ == Ramp::kNone) {
        // Outside a ramp the library's codes go into the block unchanged, with no gain applied.
        if (n > 0) Render(out, block->codes, n);
    } else if (n > 0) {
        Render(out, scratch_[0], n);
        if (ramp_ == Ramp::kCrossfade) Render(in, scratch_[1], n);
        for (int i = 0; i < n; ++i) {
            const double rise = Rise(rampDone_ + i, rampFrames_);
            for (int c = 0; c < channels; ++c) {
                const int k = i * channels + c;
                double value = scratch_[0][k];
                switch (ramp_) {
                    case Ramp::kCrossfade:
                        value = value * (1.0 - rise) + scratch_[1][k] * rise;
                        break;
                    case Ramp::kOut:
                        value *= 1.0 - rise;
                        break;
                    case Ramp::kIn:
                        value *= rise;
                        break;
                    case Ramp::kNone:
                        break;
                }
                block->codes[k] = ToCode(value);
            }
        }
    }
    for (int c = 0; c < 2; ++c) block->peak[c] = 0;
    block->clipped = 0;
    for (int i = 0; i < n * channels; ++i) {
        int32_t& peak = block->peak[i % channels];
        // Widened first, because the size of -32768 does not fit 16 bits. Clipped codes are
        // counted per channel, not per frame.
        const int32_t size = std::abs(static_cast<int32_t>(block->codes[i]));
        peak = std::max(peak, size);
        // The library clips at full scale: a code there was most likely cut.
        if (size >= 32767) ++block->clipped;
    }
    played_ += n;

    if (ramp_ != Ramp::kNone) {
        rampDone_ += n;
        if (rampDone_ >= rampFrames_) EndRamp();
    } else if (out.x >= EndOf(out)) {
        Stop(setup_.quitAtEnd ? Motion::kFinished : Motion::kEnded,
             static_cast<double>(setup_.songFrames));
    }
    // played_ counts all output frames, across seeks and repeats. This also turns a plain end of
    // the song into a finish when both fall in the same block.
    if (setup_.limitFrames && played_ >= *setup_.limitFrames && motion_ != Motion::kFinished) {
        Stop(Motion::kFinished, SongFrame(voices_[active_]));
    }
    // Set after all the checks that can stop the song, and before Publish gives the block away.
    block->last = motion_ != Motion::kPlaying;
    ring_.Publish();
    return true;
}

void Feeder::Feed() {
    TakeRequests();
    TakeLoop();
    if (motion_ == Motion::kFinished) return;
    if (motion_ != Motion::kPlaying) ActWhileStopped();
    // Each queued block counts as full, so short blocks at the ends of ramps make the real lead
    // smaller than aheadFrames. Requests are read once per Feed, not between these blocks.
    while (motion_ == Motion::kPlaying &&
           static_cast<int64_t>(ring_.Queued()) * kBlockFrames < setup_.aheadFrames) {
        if (!RenderBlock()) break;
    }
}

void Feeder::Run() {
    for (;;) {
        Feed();
        if (motion_ == Motion::kFinished) return;
        std::unique_lock lock(mailbox_.mutex);
        // Leaves at once, without the fade out and the last block that a quit brings.
        if (mailbox_.abandon) return;
        // Waking early or for no reason does no harm, as Feed reads everything afresh. The time
        // limit keeps the ring topped up when no request comes, and bounds the delay of one
        // signalled just before the wait.
        mailbox_.wake.wait_for(lock, std::chrono::milliseconds(2));
    }
}

}  // namespace aswf_play
