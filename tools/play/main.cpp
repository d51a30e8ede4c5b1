// aswf-play: plays a sound file through the aswf library, live, with keys
// that change its settings as it plays; see PlayHelpText().
//
// Three threads: this one reads the keys and draws the screen, the
// feeder renders into the ring, and the audio system's callback copies
// out of it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <thread>

#include "aswf.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/text.h"
#include "io/input_file.h"
#include "io/platform.h"
#include "play/audio_device.h"
#include "play/controls.h"
#include "play/feeder.h"
#include "play/loop.h"
#include "play/lyrics.h"
#include "play/play_options.h"
#include "play/playback.h"
#include "play/remember.h"
#include "play/ring.h"
#include "play/screen.h"
#include "play/terminal.h"

namespace {

using namespace aswf_play;
using aswf_render::ToolError;

// Plays one song from start to finish and turns key presses into changes of the running sound.
// Control goes from main, which prepares the arguments, to Run, which parses them and maps errors
// to exit codes, to Play, which opens the song, merges remembered settings, starts feeder and
// device, then loops over keys and screen. That loop and the feeder meet only in the Mailbox, read
// and written under its mutex once the feeder's thread runs. What the device has played comes back
// through Heard. Controls and Practice belong to this thread alone.
constexpr const char* kProgram = "aswf-play";
// The screen's pace; keys are taken as they come.
constexpr int kFrameMs = 30;
// Frames the audio system may ask for beyond the ring's reach at most.
constexpr int64_t kDeviceSlackFrames = 8192;

// A second handle on the file the library reads, for the crossfades.
class SecondHandle {
public:
    // Throws when the open fails, so an object that exists has an open handle and Get needs no
    // check.
    explicit SecondHandle(const std::string& path) {
        // Spelt as the library opens it, as for the first (any name on Windows).
        std::string why;
        const std::string libraryPath = aswf_render::platform::LibraryPath(path, why);
        if (libraryPath.empty() || AswfInit(&handle_, libraryPath.c_str()) != ASWF_OK) {
            throw ToolError(aswf_render::kExitOpen, "cannot open " + path + " a second time");
        }
    }
    ~SecondHandle() { AswfExit(handle_); }
    // Not copyable: two copies would both call AswfExit on the same handle.
    SecondHandle(const SecondHandle&) = delete;
    SecondHandle& operator=(const SecondHandle&) = delete;
    AswfHandle Get() const { return handle_; }

private:
    AswfHandle handle_ = nullptr;
};

// The feeder's thread, stopped and joined on every way out.
class FeederThread {
public:
    // The thread starts running here and holds only a reference, so the feeder and the mailbox
    // must be declared before this object and outlive it.
    FeederThread(Feeder& feeder, Mailbox& mailbox)
        : mailbox_(mailbox), thread_([&feeder] { feeder.Run(); }) {}
    ~FeederThread() {
        {
            // The flag is set under the lock so that a feeder which has just tested it and is
            // about to sleep cannot miss the wake below. The braces end the lock before the notify
            // and before the join: joining with the mutex held would deadlock with a feeder
            // waiting for it.
            std::lock_guard lock(mailbox_.mutex);
            mailbox_.abandon = true;
        }
        mailbox_.wake.notify_one();
        thread_.join();
    }
    FeederThread(const FeederThread&) = delete;
    FeederThread& operator=(const FeederThread&) = delete;

private:
    Mailbox& mailbox_;
    std::thread thread_;
};

// The file the library can open by name: the decoded copy first, even where a copy of standard
// input exists too, then that copy, else the path as given.
std::string LibraryPath(const aswf_render::OpenedInput& input, const std::string& path) {
    if (input.decoded) return input.decoded->TemporaryPath();
    if (input.stdinCopy) return input.stdinCopy->TemporaryPath();
    return path;
}

// For example "44100 Hz, stereo, 16-bit integer PCM". Format tag 3 is the WAV tag for IEEE float.
std::string DescribeFormat(const aswf_render::InputFormat& f) {
    return std::to_string(f.sampleRate) + " Hz, " + (f.channels == 2 ? "stereo" : "mono") + ", " +
           std::to_string(f.bits) + "-bit " + (f.formatTag == 3 ? "float" : "integer PCM");
}

// Refuses, before anything plays, settings that would play only silence, a
// start past the end and a song the library's positions cannot hold at this
// tempo.
int64_t StartFrame(const PlayCommandLine& line, const aswf_render::InputFormat& f,
                   const std::string& name) {
    if (aswf_render::StretchRendersSilence(line.settings, f.sampleRate)) {
        throw ToolError(
            aswf_render::kExitRefused,
            name + ": " + aswf_render::SilentStretchRefusal(line.settings, f.sampleRate));
    }
    // Play has by now put the start of an active loop into line.start where no --start was given,
    // so a loop passes the same check.
    const int64_t start = line.start ? aswf_render::TimeToFrames(*line.start, f.sampleRate) : 0;
    // A start of 0 is let through whatever the length, so an empty file is not refused here as a
    // start past its end.
    if (start > 0 && start >= f.frames) {
        throw ToolError(aswf_render::kExitUsage,
                        name + ": --start " + aswf_render::FramesAsSeconds(start, f.sampleRate) +
                            " is past the end of the file, which lasts " +
                            aswf_render::FramesAsSeconds(f.frames, f.sampleRate));
    }
    // The keys slow down to a quarter: the song must fit there too.
    const double slowest = std::min(line.settings.tempo, 0.25);
    // At a quarter of the tempo the song lasts four times as long, so the limit of 2147483647
    // frames is met by a song of some 536.8 million frames, about 3 h 23 min at 44100 Hz. A
    // command line tempo below 0.25 lowers the limit further.
    if (aswf_render::OutputFrames(f.frames, slowest) > std::numeric_limits<int32_t>::max()) {
        throw ToolError(aswf_render::kExitTooLong,
                        name + ": at tempo " + aswf_render::Format("%g", slowest) +
                            " the song would last longer than the library's frame positions "
                            "can hold");
    }
    return start;
}

// Settings without effect are only reported, never refused. It runs after Recall, so remembered
// bands are looked at as well.
void Warn(const PlayCommandLine& line, const aswf_render::InputFormat& f, const std::string& name,
          aswf_render::Console& console) {
    if (f.channels != 2 && line.settings.mix) {
        console.Warning(name + " is mono: --mix has no effect");
    }
    for (const aswf_render::EqBand& band : line.settings.eq) {
        // Half the sample rate is the highest frequency the samples can carry: at 44100 Hz a band
        // at 22050 Hz or above is reported.
        if (band.frequencyHz >= 0.5 * f.sampleRate) {
            console.Warning(name + ": the --eq band at " +
                            aswf_render::Format("%g", band.frequencyHz) +
                            " Hz is at or above half the sample rate and is off");
        }
    }
}

// Hands what a key asks for to the feeder, under the mailbox's lock.
void Deliver(Mailbox& mailbox, const KeyEffect& effect, const Controls& controls) {
    // The whole settings are copied, not the one change. Controls gathers every key, so if several
    // arrive before the feeder looks, the last copy holds them all.
    if (effect.settingsChanged) {
        mailbox.settings = controls.Settings();
        ++mailbox.settingsVersion;
    }
    // Going to the start also drops relative seeks still waiting, which were meant from the old
    // place.
    if (effect.toStart) {
        mailbox.seekToSeconds = 0.0;
        mailbox.seekBySeconds = 0.0;
        // Home at the end plays the song again, as space does.
        if (mailbox.motion == Motion::kEnded) mailbox.paused = false;
    }
    // Added, not assigned, so that presses the feeder has not yet taken add up: two of 5 seconds
    // make one seek of 10.
    mailbox.seekBySeconds += effect.seekBySeconds;
    if (effect.pause) mailbox.paused = !mailbox.paused;
    if (effect.quit) mailbox.quit = true;
}

// Delivers from outside the lock. Press holds the mutex already and so calls Deliver itself;
// calling this from there would lock it twice.
void Ask(Mailbox& mailbox, const KeyEffect& effect, const Controls& controls) {
    {
        std::lock_guard lock(mailbox.mutex);
        Deliver(mailbox, effect, controls);
    }
    mailbox.wake.notify_one();
}

// What the keys' side keeps beside the chain's settings: the loop, the
// trainer, and the trainer's last tempo taken into the controls.
struct Practice {
    LoopControls loops;
    SpeedTrainer trainer;
    // The mailbox's trainerSteps when its tempo was last taken; a different count there means a
    // new tempo.
    uint64_t trainerSeen = 0;
    double songSeconds = 0.0;
    bool help = false;
};

// The trainer's tempo into the controls, under the mailbox's lock: a key
// then steps from the tempo playing, and its settings carry it.
void TakeTrainerTempo(Mailbox& mailbox, Controls& controls, Practice& practice) {
    // Without this test each pass of the screen loop would put the trainer's old tempo back over
    // one set by key: after a trainer step to 0.8 and a key to 0.85, 0.85 must stay until the next
    // step.
    if (mailbox.trainerSteps == practice.trainerSeen) return;
    practice.trainerSeen = mailbox.trainerSteps;
    controls.TakeTempo(mailbox.trainerTempo);
}

// Keys for the loop, the trainer and the help change Practice here; the rest go through Controls
// and Deliver. The playhead is the place heard, not the place rendered, so a loop point falls
// where the listener pressed.
void Press(Key key, double playheadSeconds, Mailbox& mailbox, Controls& controls,
           Practice& practice) {
    {
        std::lock_guard lock(mailbox.mutex);
        // Must come before the key is handled: Deliver sends the complete settings, and with a
        // stale tempo in them a mere volume key would undo the trainer's last step.
        TakeTrainerTempo(mailbox, controls, practice);
        bool loopChanged = false;
        LoopControls& loops = practice.loops;
        switch (key) {
            case Key::kHelp:
                practice.help = !practice.help;
                break;
            case Key::kLoopStart:
                loopChanged = loops.SetStart(playheadSeconds);
                break;
            case Key::kLoopEnd:
                loopChanged = loops.SetEnd(playheadSeconds);
                break;
            case Key::kLoopToggle:
                loopChanged = loops.Toggle();
                break;
            case Key::kLoopStartEarlier:
                loopChanged = loops.NudgeStart(-kLoopNudgeSeconds);
                break;
            case Key::kLoopEndEarlier:
                loopChanged = loops.NudgeEnd(-kLoopNudgeSeconds);
                break;
            case Key::kTrainer:
                practice.trainer.on = !practice.trainer.on;
                // The trainer travels to the feeder with the loop, under the same version, so
                // switching it counts as a loop change.
                loopChanged = true;
                break;
            default:
                Deliver(mailbox, controls.Press(key), controls);
                break;
        }
        // Loop and trainer are replaced together under the lock, and the version is raised once
        // for both. Resolve fits the range to the song's length; a range that gives no active loop
        // clears the mailbox's.
        if (loopChanged) {
            mailbox.loop = Resolve(loops.Loop(), practice.songSeconds);
            mailbox.trainer = practice.trainer;
            ++mailbox.loopVersion;
        }
    }
    mailbox.wake.notify_one();
}

// The loop of the command line in the song's seconds.
LoopRange CommandLineLoop(const PlayCommandLine& line, const aswf_render::InputFormat& f,
                          const std::string& name) {
    LoopRange loop;
    if (!line.loop) return loop;
    const double rate = f.sampleRate;
    // Taken through whole frames and back to seconds, so that the loop's ends lie on frames of the
    // song.
    const double start =
        static_cast<double>(aswf_render::TimeToFrames(line.loop->start, f.sampleRate)) / rate;
    const double end =
        static_cast<double>(aswf_render::TimeToFrames(line.loop->end, f.sampleRate)) / rate;
    const double length = static_cast<double>(f.frames) / rate;
    // The length is measured after the end is cut to the song's. The 1e-9 lets a loop of exactly
    // the shortest length pass although the divisions above may round it a hair short.
    if (start + kShortestLoopSeconds > std::min(end, length) + 1e-9) {
        throw ToolError(aswf_render::kExitUsage,
                        name + ": --loop " + aswf_render::Format("%g", start) + " s to " +
                            aswf_render::Format("%g", end) + " s: the song lasts " +
                            aswf_render::Format("%.3f", length) + " s, and a loop needs " +
                            aswf_render::Format("%g", kShortestLoopSeconds) +
                            " s at least within it");
    }
    loop.startSeconds = start;
    // An end past the song is cut to its length: 8 s to 20 s in a song of 10 s loops from 8 to 10.
    loop.endSeconds = std::min(end, length);
    loop.on = true;
    return loop;
}

// --remember: the song's entry, by its file's name and size.
struct SongMemory {
    std::string path;  // of the file of remembered settings, "" for none
    std::string name;
    uintmax_t size = 0;
};

SongMemory OpenMemory(const PlayCommandLine& line, aswf_render::Console& console) {
    SongMemory memory;
    if (!line.remember) return memory;
    std::error_code error;
    const std::filesystem::path song(line.input);
    // The overload with an error code reports a missing file through it instead of throwing.
    memory.size = std::filesystem::file_size(song, error);
    if (line.input == "-" || error) {
        console.Warning("--remember: standard input has no name to remember it by");
        return memory;
    }
    // An empty path switches remembering off: Recall and Keep both return at once on it.
    memory.path = RememberedPath();
    if (memory.path.empty()) console.Warning("--remember: neither XDG_CONFIG_HOME nor HOME is set");
    // The name without its folder, so a song moved elsewhere is still found by its name and size.
    memory.name = song.filename().string();
    return memory;
}

// The remembered settings in place of the command line's, where it gives
// none; returns whether there were any.
bool Recall(const SongMemory& memory, PlayCommandLine& line, LoopRange& loop,
            aswf_render::Console& console) {
    // Must run before StartFrame and Warn in Play, which then judge the tempo and bands that will
    // really be used.
    if (memory.path.empty()) return false;
    std::string text;
    std::string error;
    if (!ReadRememberedFile(memory.path, text, error)) {
        console.Warning("--remember: " + error);
        return false;
    }
    const std::optional<Remembered> r = FindRemembered(text, memory.name, memory.size);
    if (!r) return false;
    aswf_render::ChainSettings& s = line.settings;
    // Each setting is taken on its own, so typing only --tempo keeps the typed tempo and still
    // brings back the remembered key, volume and the rest.
    if (!line.gaveKey) s.pitch = r->pitch;
    if (!line.gaveTempo) s.tempo = r->tempo;
    if (!line.gaveVocal) s.vocalMode = r->vocalMode;
    if (!line.gaveVolume) s.volume = r->volume;
    if (!line.gaveFormant) s.formant = r->formant == "keep" ? ASWF_FORMANT_KEEP : ASWF_FORMANT_MOVE;
    // The equalizer is remembered by name. A name that is neither "off" nor one of the presets
    // leaves the bands as they were.
    if (!line.gaveEq) {
        if (r->eq == "off") s.eq.clear();
        for (const aswf_render::EqPreset& preset : aswf_render::EqPresets()) {
            if (preset.name == r->eq) s.eq = preset.bands;
        }
    }
    // A remembered loop needs both its ends, which is why Keep fills in a missing one. A loop on
    // the command line wins over it.
    if (!line.loop && r->loopStart && r->loopEnd) {
        loop.startSeconds = r->loopStart;
        loop.endSeconds = r->loopEnd;
        loop.on = r->loopOn;
    }
    return true;
}

// Saves the settings as the keys left them, not as the command line gave them.
void Keep(const SongMemory& memory, const Controls& controls, const LoopRange& loop,
          aswf_render::Console& console) {
    if (memory.path.empty()) return;
    std::string text;
    std::string error;
    // Read afresh instead of kept from Recall, so entries other plays have saved meanwhile stay.
    // If the read fails nothing is written, or the file would be replaced by one with this song's
    // entry alone.
    if (!ReadRememberedFile(memory.path, text, error)) {
        console.Warning("--remember: " + error);
        return;
    }
    Remembered r;
    const aswf_render::ChainSettings& s = controls.Settings();
    r.pitch = s.pitch;
    r.tempo = s.tempo;
    r.vocalMode = s.vocalMode;
    r.eq = controls.EqName();
    r.volume = s.volume;
    r.formant = std::string(aswf_render::FormantName(s.formant));
    r.loopStart = loop.startSeconds;
    r.loopEnd = loop.endSeconds;
    // A loop with one end set is stored with both, as Recall asks: a start of 30 s alone becomes
    // 30 s to the largest double, an end of 50 s alone becomes 0 to 50 s.
    if (r.loopStart && !r.loopEnd) r.loopEnd = std::numeric_limits<double>::max();
    if (!r.loopStart && r.loopEnd) r.loopStart = 0.0;
    // Ends that are equal or reversed, such as 40 s to 20 s, are stored as no loop at all.
    if (r.loopStart && r.loopEnd && *r.loopEnd <= *r.loopStart)
        r.loopStart = r.loopEnd = std::nullopt;
    r.loopOn = loop.on;
    if (!WriteRememberedFile(memory.path, WithRemembered(text, memory.name, memory.size, r),
                             error)) {
        console.Warning("--remember: " + error);
    }
}

// The lyrics of --lyrics, or those beside the song; a file that cannot be
// read is a warning, never a reason not to play.
std::optional<Lyrics> LoadLyrics(const PlayCommandLine& line, std::string& note,
                                 aswf_render::Console& console) {
    // A path given with --lyrics is the only one tried; the folder is searched just when there is
    // none.
    const std::optional<std::string> path = line.lyrics ? line.lyrics : LyricsBeside(line.input);
    if (!path) return std::nullopt;
    std::string error;
    std::optional<Lyrics> lyrics = ReadLyrics(*path, error);
    if (!lyrics) {
        console.Warning("lyrics: " + error);
        return std::nullopt;
    }
    note = LyricsNote(std::filesystem::path(*path).filename().string(), *lyrics);
    return lyrics;
}

// All the words are padded to ten characters, so what follows them on the screen line does not
// shift when the motion changes.
const char* MotionWords(Motion motion) {
    switch (motion) {
        case Motion::kPlaying:
            return "playing   ";
        case Motion::kPaused:
            return "paused    ";
        case Motion::kEnded:
            return "at the end";
        case Motion::kFinished:
            return "stopping  ";
    }
    return "";
}

// The command line is taken by value because Recall and the loop's start are written into it. The
// order of the locals matters throughout: they are destroyed in reverse, so each must come after
// what it refers to.
int Play(PlayCommandLine line, aswf_render::Console& console) {
    std::error_code error;
    const std::string scratch =
        (std::filesystem::temp_directory_path(error) / "aswf-play").string();
    aswf_render::OpenedInput input;
    if (!aswf_render::OpenInput(line.input, scratch, input, console)) {
        return aswf_render::kInterrupted;
    }
    const aswf_render::InputFormat f = input.format;
    LoopRange loop = CommandLineLoop(line, f, input.name);
    const SongMemory memory = OpenMemory(line, console);
    // Comes after CommandLineLoop, whose range it replaces only where no --loop was given.
    const bool recalled = Recall(memory, line, loop, console);
    const double songSeconds = static_cast<double>(f.frames) / f.sampleRate;
    const std::optional<ActiveLoop> active = Resolve(loop, songSeconds);
    // A loop with no --start starts at the loop.
    if (active && !line.start) line.start = aswf_render::TimeSpec{active->startSeconds, 0, false};
    SpeedTrainer trainer;
    if (line.trainerTarget) {
        trainer = {true, *line.trainerTarget, line.trainerStep};
        if (!active)
            console.Note(
                "--trainer raises the tempo at each repeat of a loop: set one with --loop, or with "
                "a and b");
    }
    std::string lyricsNote;
    const std::optional<Lyrics> lyrics = LoadLyrics(line, lyricsNote, console);
    const int64_t startFrame = StartFrame(line, f, input.name);
    Warn(line, f, input.name, console);
    // Declared after input, so it is closed first, while any temporary file that input owns is
    // still there.
    const SecondHandle second(LibraryPath(input, line.input));

    // The ring must hold a device buffer and the block being rendered.
    const int64_t ahead = std::max<int64_t>(std::llround(line.buffer.seconds * f.sampleRate),
                                            RequestedBufferFrames(f.sampleRate) + kBlockFrames);
    // The division rounds down; the four extra blocks more than make up for the part lost.
    BlockRing ring(static_cast<size_t>((ahead + kDeviceSlackFrames) / kBlockFrames + 4));
    Heard heard;
    Playback playback(ring, heard, f.channels);

    Mailbox mailbox;
    // The same settings, loop and trainer go into the setup below. No version is raised for them,
    // as they are the starting state and not a change.
    mailbox.settings = line.settings;
    mailbox.loop = active;
    mailbox.trainer = trainer;
    Terminal terminal;
    FeederSetup setup;
    setup.handles[0] = input.handle;
    setup.handles[1] = second.Get();
    setup.sampleRate = f.sampleRate;
    setup.channels = f.channels;
    setup.songFrames = f.frames;
    setup.settings = line.settings;
    setup.startFrame = startFrame;
    if (line.seconds) {
        setup.limitFrames = aswf_render::TimeToFrames(*line.seconds, f.sampleRate);
    }
    setup.aheadFrames = ahead;
    // Without a terminal no key could quit or play again, so the end of the song must end the
    // program.
    setup.quitAtEnd = !terminal.Ok();
    setup.loop = active;
    setup.trainer = trainer;
    Feeder feeder(setup, ring, mailbox);
    // Set before any callback has run, so the screen and a loop key pressed at once see the start
    // and not 0.
    heard.songFrame = static_cast<double>(startFrame);
    feeder.Feed();  // the ring is full before the first callback
    // Started only after Feed has returned, so the two threads never feed at the same time. On the
    // way out the device, declared later, is destroyed first, then this joins the thread, and only
    // then do the feeder, the mailbox and the ring go.
    const FeederThread feeding(feeder, mailbox);
    // Opened last and started at once: a device waiting to start plays
    // silence.
    AudioDevice device(f.sampleRate, f.channels, playback);
    device.Start();

    Controls controls(line.settings, f.sampleRate);
    ScreenState screen;
    screen.file = input.name;
    screen.format = DescribeFormat(f) + ", " + device.Description();
    screen.lengthSeconds = static_cast<double>(f.frames) / f.sampleRate;
    screen.mono = f.channels == 1;
    screen.channels = f.channels;
    screen.mix = line.settings.mix ? line.settings.mix->name : "";
    screen.engine = aswf_render::QualityName(line.settings.quality);
    screen.hasLyrics = lyrics.has_value();
    screen.lyricsNote = lyricsNote;
    if (recalled) screen.note = "settings remembered from the last play of this song";
    Practice practice;
    practice.loops = LoopControls(loop);
    practice.trainer = trainer;
    practice.songSeconds = songSeconds;
    auto lastFrame = std::chrono::steady_clock::now();
    // An hour back, so that the clipping light is off until something clips.
    auto lastClip = lastFrame - std::chrono::hours(1);
    uint64_t clipped = 0;
    Motion motion = Motion::kPlaying;
    // In frames of the song, like heard.songFrame, not in seconds.
    double stoppedAt = 0.0;
    for (;;) {
        std::vector<Key> keys;
        // The wait for keys also sets the pace of the loop; without a terminal the sleep has to do
        // it.
        if (terminal.Ok()) {
            keys = terminal.ReadKeys(kFrameMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
        }
        // The playhead: what is heard, or where the song stands still.
        const bool stillBefore = motion != Motion::kPlaying && heard.idle.load();
        // The motion and place are those of the pass before, which is what the screen showed when
        // the key was pressed.
        const double playhead = (stillBefore ? stoppedAt : heard.songFrame.load()) / f.sampleRate;
        for (const Key key : keys) Press(key, playhead, mailbox, controls, practice);
        // A signal is handled as the quit key, so playing stops in order, the terminal is restored
        // and the settings are kept; main raises the signal again afterwards.
        if (aswf_render::PendingSignal() != 0) Ask(mailbox, KeyEffect{.quit = true}, controls);

        uint64_t repeats = 0;
        {
            // Copied together under one lock, so that the motion and the place it stopped at
            // belong to each other. Drawing comes after the lock is released and does not hold up
            // the feeder.
            std::lock_guard lock(mailbox.mutex);
            motion = mailbox.motion;
            stoppedAt = mailbox.stoppedSongFrame;
            repeats = mailbox.repeats;
            // Also taken when no key was pressed, so that the screen shows the trainer's tempo and
            // Keep saves it.
            TakeTrainerTempo(mailbox, controls, practice);
        }
        // Both are needed: blocks still queued in the ring are sound yet to be heard, and leaving
        // before they are played would cut off the end.
        const bool idle = heard.idle.load() && ring.Queued() == 0;
        if (motion == Motion::kFinished && idle) break;

        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - lastFrame).count();
        lastFrame = now;
        for (int c = 0; c < f.channels; ++c) {
            // Read and reset in one step, so a peak the callback stores in between is not lost.
            const int32_t peak = heard.peak[c].exchange(0);
            // In decibels below full scale: a peak of 16384 is half of 32768 and gives about -6
            // dB. Silence is set to -120, as the logarithm of 0 is minus infinity.
            const double db = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -120.0;
            // The meter falls back at 30 dB a second, as meters do.
            screen.levelDb[c] = std::max(db, screen.levelDb[c] - 30.0 * elapsed);
        }
        const bool stopped = motion != Motion::kPlaying && idle;
        screen.motion = MotionWords(motion);
        screen.positionSeconds = (stopped ? stoppedAt : heard.songFrame.load()) / f.sampleRate;
        screen.semitones = controls.Semitones();
        screen.tempo = controls.Settings().tempo;
        screen.vocalMode = controls.Settings().vocalMode;
        screen.formant = aswf_render::FormantName(controls.Settings().formant);
        screen.eq = controls.EqName();
        screen.volumeDb = controls.VolumeDb();
        screen.underruns = heard.underruns.load();
        const uint64_t clippedNow = heard.clipped.load();
        // The count only tells of clipping by changing, so it is compared with the one from the
        // pass before.
        if (clippedNow != clipped) lastClip = now;
        clipped = clippedNow;
        screen.clipped = clipped;
        // Held for a second, to be seen.
        screen.clippingNow = now - lastClip < std::chrono::seconds(1);
        const LoopRange& shownLoop = practice.loops.Loop();
        screen.loop = LoopWords(shownLoop, songSeconds);
        screen.looping = Resolve(shownLoop, songSeconds).has_value();
        screen.repeats = repeats;
        // With a target of 1.0 and a step of 0.05 this reads "to 100 % by 5 %".
        screen.trainer =
            practice.trainer.on
                ? "to " + aswf_render::Format("%.4g %%", 100.0 * practice.trainer.targetTempo) +
                      " by " + aswf_render::Format("%.4g %%", 100.0 * practice.trainer.step)
                : "";
        if (lyrics) {
            // Uses the position set above in this same pass, so the line shown agrees with the
            // clock beside it.
            const LyricsPlace place = LocateLyrics(*lyrics, screen.positionSeconds);
            screen.lyricNow = place.current ? lyrics->lines[*place.current].text : "";
            screen.lyricNext = place.next ? lyrics->lines[*place.next].text : "";
            screen.lyricWordTimes = place.current && !lyrics->lines[*place.current].words.empty();
            screen.lyricSungBytes = 0;
            if (place.current) {
                const auto& words = lyrics->lines[*place.current].words;
                // Counts bytes, not characters, and includes the space after each word: with "a "
                // and "line", one word begun gives 2.
                for (size_t i = 0; i < place.wordsSung && i < words.size(); ++i) {
                    screen.lyricSungBytes += words[i].text.size();
                }
            }
        }
        screen.help = practice.help;
        // Asked for on every pass, so that the drawing follows a window whose size changes.
        screen.columns = terminal.Columns();
        terminal.Draw(ScreenLines(screen));
    }
    // Before Keep and the summary, which write to the console and need the ordinary screen back.
    terminal.Restore();
    Keep(memory, controls, practice.loops.Loop(), console);
    const uint64_t played = heard.frames.load();
    const unsigned underruns = heard.underruns.load();
    console.Info(input.name + ": played " + Clock(static_cast<double>(played) / f.sampleRate) +
                 " (" + std::to_string(played) + " frames), " + std::to_string(underruns) +
                 (underruns == 1 ? " underrun" : " underruns"));
    return aswf_render::kExitOk;
}

int Run(int argc, char** argv) {
    PlayCommandLine line;
    try {
        // Has its own try because there is no Console yet: errors in the arguments go straight to
        // stderr, and only those of usage add the hint about --help.
        line = ParsePlayCommandLine(argc, argv);
    } catch (const ToolError& error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
        if (error.code == aswf_render::kExitUsage) {
            std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
        }
        return error.code;
    }
    if (line.help) {
        std::fputs(PlayHelpText().c_str(), stdout);
        return aswf_render::kExitOk;
    }
    if (line.version) {
        std::printf("%s, %s\n", aswf_render::HostVersion(kProgram).c_str(), AudioVersion().c_str());
        return aswf_render::kExitOk;
    }
    aswf_render::Console console(false, false, kProgram);
    for (const std::string& note : line.notes) console.Note(note);
    try {
        return Play(line, console);
    } catch (const ToolError& error) {
        // An error that comes while a signal is pending counts as the interruption and is not
        // printed.
        if (aswf_render::PendingSignal() != 0) return aswf_render::kInterrupted;
        console.Error(error.what());
        return error.code;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, so that an interrupt during parsing or opening is caught too.
    aswf_render::InstallInterruptHandlers();
    // Stays the result if memory runs out, since Run then never gets to return one.
    int result = aswf_render::kExitInternal;
    try {
        // Every name as UTF-8, whatever the system's code page.
        std::vector<std::string> arguments = aswf_render::platform::Arguments(argc, argv);
        // These point into the strings of arguments, which must stay alive and unchanged until Run
        // returns. The closing null is what argv has after its last entry.
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        result = Run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", kProgram);
    }
    // The second test is needed because a play stopped by a signal ends in order and returns
    // kExitOk. By now Play's locals are destroyed, so raising the signal again skips no cleanup of
    // theirs.
    if (result == aswf_render::kInterrupted || aswf_render::PendingSignal() != 0) {
        aswf_render::ReraisePendingSignal();
    }
    return result;
}
