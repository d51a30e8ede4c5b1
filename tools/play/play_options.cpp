/*
 * Turns the arguments into a PlayCommandLine and holds the help page. Parsing first collects the
 * raw options, answers a request for help or version at once, then demands exactly one input and
 * converts the settings and times. What needs the opened file, such as whether --start lies inside
 * the song, is left to the caller. The help and the messages repeat the defaults and limits as
 * plain text, so a changed constant must be changed there too.
 */
#include "play/play_options.h"

#include "cli/command_line.h"
#include "cli/exit_codes.h"

namespace aswf_play {

namespace {

using aswf_render::Check;

// Each entry gives the long form, the short form or nullptr, whether a value follows, and the name
// under which raw.Has and raw.Value find it below.
constexpr aswf_render::OptionEntry kOptions[] = {
    {"--start", nullptr, true, "start"},   {"--seconds", nullptr, true, "seconds"},
    {"--buffer", nullptr, true, "buffer"}, {"--help", "-h", false, "help"},
    {"--version", "-V", false, "version"},
};

// The ring's reach ahead of the output: every change is heard after about
// this long, plus the audio system's own buffer of about 6 ms.
constexpr double kDefaultBufferSeconds = 0.030;
// At 44100 Hz this is 441 frames, less than two blocks of 256. Play raises the reach where needed,
// to the device buffer plus one block.
constexpr double kShortestBufferSeconds = 0.010;
// Sets the largest ring: at 44100 Hz 88200 frames ahead, which Play turns into 380 blocks.
constexpr double kLongestBufferSeconds = 2.0;

// A TimeSpec counts either in frames or in seconds, and inFrames tells which member holds the
// value; the other must not be tested.
bool Positive(const aswf_render::TimeSpec& time) {
    return time.inFrames ? time.frames > 0 : time.seconds > 0.0;
}

}  // namespace

PlayCommandLine ParsePlayCommandLine(int argc, char** argv) {
    const aswf_render::RawOptions raw = aswf_render::CollectOptions(argc, argv, kOptions);
    PlayCommandLine line;
    line.help = raw.Has("help");
    line.version = raw.Has("version");
    // Returns before the file checks, so that --help works without a file. The input is then empty
    // and the settings are untouched, so a caller must look at help and version before anything
    // else.
    if (line.help || line.version) return line;
    Check(!raw.files.empty(), "a sound file to play is needed");
    Check(raw.files.size() == 1,
          "one file at a time: " + std::to_string(raw.files.size()) + " were given");
    line.input = raw.files.front();
    // Also appends to line.notes, which Run prints before playing starts.
    line.settings = aswf_render::ParseChainSettings(raw, line.notes);
    if (raw.Has("start")) line.start = aswf_render::ParseTime("--start", raw.Value("start"));
    if (raw.Has("seconds")) {
        line.seconds = aswf_render::ParseTime("--seconds", raw.Value("seconds"));
        // Zero is refused rather than read as "no limit"; to play without a limit the option is
        // left out, and line.seconds stays empty.
        Check(Positive(*line.seconds),
              "--seconds: cannot use '" + raw.Value("seconds") + "': expected a duration above 0");
    }
    // The buffer is not optional like the other two times, so it gets its default before the
    // option is looked at.
    line.buffer.seconds = kDefaultBufferSeconds;
    if (raw.Has("buffer")) {
        line.buffer = aswf_render::ParseTime("--buffer", raw.Value("buffer"));
        // Play reads only buffer.seconds, so a count of frames such as 4410f has to be refused
        // here. Both limits are themselves allowed: 10ms and 2s pass, 9ms does not.
        Check(!line.buffer.inFrames && line.buffer.seconds >= kShortestBufferSeconds &&
                  line.buffer.seconds <= kLongestBufferSeconds,
              "--buffer: cannot use '" + raw.Value("buffer") +
                  "': expected a time from 10ms to 2s, such as 50ms");
    }
    return line;
}

// The page is two raw string literals with the shared chain options between them. Spaces and line
// breaks are printed exactly as they stand here, and the text must not contain a closing
// parenthesis followed by a double quote, which would end the literal.
std::string PlayHelpText() {
    return R"(NAME
    aswf-play - play a sound file through the aswf library, live

SYNOPSIS
    aswf-play FILE [OPTIONS]

DESCRIPTION
    Plays FILE through the default audio output, rendered by the library's
    chain - vocal cancel or extract, channel matrix, tempo, pitch, ten-band
    equaliser, volume - with the settings given, which the keys below then
    change while it plays. The settings take the same options, units and
    presets as aswf-render's, so a render of what was heard is
        aswf-render FILE OUT.wav [the same settings]

    FILE is read as aswf-render reads its inputs: plain WAVE directly, other
    sound files (FLAC, AIFF, WAVE_FORMAT_EXTENSIBLE, ...) decoded once
    through libsndfile into a temporary WAVE file, mono or stereo. FILE may
    be '-' for standard input; the keys are read from the terminal.

    The screen shows the file, the place in it and its length, the key,
    tempo, vocal mode, equaliser preset, volume and engine, a level meter
    and the count of underruns (moments the output ran dry, heard as
    gaps: raise --buffer when it grows). Every change is heard within
    about --buffer plus 6 ms; settings change by a 20 ms crossfade, seeks
    and pauses by 10 ms fades, so nothing clicks, and a change of key or
    tempo keeps the place in the song. At the end the player waits: space
    plays the song again. Without a terminal it plays to the end and quits.

KEYS
    space             pause or resume
    Left, Right       back or on 5 seconds
    PgUp, PgDn        back or on 30 seconds
    Home              back to the start
    Up, Down          key up or down a semitone
    [  ]              tempo down or up 5 %
    v                 vocal: off, cancel, extract
    e                 the next equaliser preset (off, bass, treble, vocal,
                      loudness, telephone)
    +  -              volume up or down 1 dB
    q                 quit (also Ctrl-C); the terminal is restored

OPTIONS
)" + aswf_render::ChainHelp() +
           R"(
  Playing
    --start TIME      Where to start in the song: seconds (1.5, 250ms, 1:30,
                      1:02:03.5) or frames (44100f). Default the start.
    --seconds TIME    Quit after this much audio has played (pauses not
                      counted), the same units.
    --buffer TIME     How far ahead of the output the player renders, 10ms
                      to 2s. Default 30ms: changes are heard sooner with
                      less, a loaded machine plays without gaps with more.
    -h, --help        This page.
    -V, --version     The player's, the library's and SDL's versions.

ENVIRONMENT
    SDL_AUDIODRIVER   The audio system (pulseaudio, alsa, pipewire, ...), as
                      SDL chooses by default. With disk, and SDL_DISKAUDIOFILE
                      naming a file, the player writes the raw 16-bit stream
                      there at the pace of a sound card, without one.

EXIT STATUS
    0    played to the end, --seconds, or quit
    1    internal error (out of memory)
    2    bad command line (nothing is played)
    3    the file cannot be opened
    4    not a usable sound file (the message says why)
    5    the library refused a setting
    6    no audio output can be opened
    8    the file is too long at this tempo for the library's positions
    On SIGINT or SIGTERM the terminal is restored, the temporaries are
    removed and the player ends by that signal.

EXAMPLES
    Karaoke, two semitones down:
        aswf-play song.wav --vocal cancel --pitch -2
    Practise at 80 % from the second chorus:
        aswf-play song.flac --tempo 80% --start 1:45
    Without a sound card, 10 seconds into a file:
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw aswf-play song.wav --seconds 10
)";
}

}  // namespace aswf_play
