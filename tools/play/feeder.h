// The feeder thread: pulls frames from the library into the ring, a block
// at a time, a little ahead of the audio callback, and turns what the
// listener asks for into changes without clicks.
//
// Two handles play the same file. A new setting goes to the idle one,
// which is reset, set, run in for a moment at the place the song has
// reached and then crossfaded in over the playing one: the library's own
// seams (a new block of the stretch, the equaliser's memory cleared) fall
// before the crossfade, where nobody hears them. A seek or a pause fades
// out and in. Output positions are the library's, per handle: at a tempo
// T, output frame x plays the song near frame x * T, so a change of tempo
// or key keeps the place in the song by moving to x * T_old / T_new.
//
// A loop is played the same way: where the playing handle reaches the
// loop's end, the idle one, set and run in at the loop's start, is
// crossfaded in, the crossfade centred on the two ends, so that a repeat
// lasts exactly the loop's length at the tempo and nothing is heard twice
// or left out but the crossfade's 20 ms.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "aswf.h"
#include "cli/chain.h"
#include "play/loop.h"
#include "play/ring.h"

namespace aswf_play {

enum class Motion {
    kPlaying,
    kPaused,
    kEnded,     // at the end of the song, waiting
    kFinished,  // done: quit, or the seconds asked for are played
};

// Between the screen's thread and the feeder, under its mutex; the
// feeder wakes on the condition.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable wake;

    // What the listener asks for.
    aswf_render::ChainSettings settings;
    uint64_t settingsVersion = 0;  // raised with each change of settings
    bool paused = false;
    std::optional<double> seekToSeconds;  // a place in the song, then
    double seekBySeconds = 0.0;           // a move from there (or from where it is)
    bool quit = false;
    bool abandon = false;  // stop at once, the output gone

    // The loop and the speed trainer, as the keys left them.
    std::optional<ActiveLoop> loop;
    SpeedTrainer trainer;
    uint64_t loopVersion = 0;  // raised with each change of either

    // What the feeder tells.
    Motion motion = Motion::kPlaying;
    double stoppedSongFrame = 0.0;  // where a pause or the end left the song
    uint64_t repeats = 0;           // times the loop went back to its start
    // The trainer's tempo, which it also writes into settings above; the
    // count rises with each, for the keys' side to take it.
    double trainerTempo = 1.0;
    uint64_t trainerSteps = 0;
};

struct FeederSetup {
    AswfHandle handles[2] = {nullptr, nullptr};  // two handles on the file
    int sampleRate = 44100;
    int channels = 2;
    int64_t songFrames = 0;
    aswf_render::ChainSettings settings;  // also in the mailbox, version 0
    int64_t startFrame = 0;               // in the song
    std::optional<int64_t> limitFrames;   // frames to play in all (--seconds)
    int64_t aheadFrames = 0;              // how far the ring runs ahead of the callback
    bool quitAtEnd = false;               // nobody at the keys: the end is the end
    std::optional<ActiveLoop> loop;       // also in the mailbox, version 0
    SpeedTrainer trainer;
};

class Feeder {
public:
    Feeder(const FeederSetup& setup, BlockRing& ring, Mailbox& mailbox);

    // Fills the ring up to aheadFrames, and acts on the mailbox: before
    // the audio starts, and then in a loop on the feeder's own thread.
    void Feed();
    // The loop: Feed, then sleep until the callback has made room or the
    // mailbox has news, until finished or abandoned.
    void Run();

    Motion CurrentMotion() const { return motion_; }

private:
    struct Voice {
        AswfHandle handle = nullptr;
        double tempo = 1.0;  // song frames per output frame
        int64_t x = 0;       // the next output frame it renders
    };
    enum class Ramp { kNone, kCrossfade, kOut, kIn };
    enum class After { kNothing, kSeek, kPause, kFinish };

    void TakeRequests();
    void ActWhileStopped();
    void StartChange();
    bool RenderBlock();
    void EndRamp();
    // Sets the voice afresh to be heard from songFrame, or leadFrames of
    // output before it.
    void Prepare(Voice& voice, double songFrame, int64_t leadFrames = 0);
    void TakeLoop();
    void StartRepeat();
    int64_t FramesToRepeat(const Voice& voice) const;
    void Render(Voice& voice, int16_t* codes, int frames);
    double SongFrame(const Voice& voice) const {
        return static_cast<double>(voice.x) * voice.tempo;
    }
    int64_t EndOf(const Voice& voice) const;
    void Stop(Motion motion, double songFrame);

    const FeederSetup setup_;
    BlockRing& ring_;
    Mailbox& mailbox_;

    Voice voices_[2];
    int active_ = 0;
    Motion motion_ = Motion::kPlaying;

    // The requests as last taken from the mailbox.
    aswf_render::ChainSettings wanted_;
    uint64_t wantedVersion_ = 0;
    uint64_t appliedVersion_ = 0;
    bool pauseWanted_ = false;
    bool quitWanted_ = false;
    std::optional<double> seekTo_;  // song frames
    double seekBy_ = 0.0;           // song frames
    bool seekWanted_ = false;

    Ramp ramp_ = Ramp::kNone;
    After after_ = After::kNothing;
    int32_t rampDone_ = 0;
    int32_t rampFrames_ = 0;
    double seekTarget_ = 0.0;      // song frames, for After::kSeek
    double stoppedSong_ = 0.0;     // while paused or ended
    bool stoppedChanged_ = false;  // settings or place changed while stopped
    int64_t played_ = 0;           // frames put into the ring

    // The loop in song frames, and the trainer, as last taken.
    std::optional<double> loopStart_;
    double loopEnd_ = 0.0;
    SpeedTrainer trainer_;
    uint64_t loopVersion_ = 0;
    bool loopChanged_ = false;
    uint64_t repeats_ = 0;

    int16_t scratch_[2][kBlockFrames * 2] = {};
};

}  // namespace aswf_play
