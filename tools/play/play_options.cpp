/*
 * Turns argv into one PlayCommandLine. CollectOptions first sorts the arguments by the table
 * below; then each option that is present is converted and range-checked in turn, while an absent
 * one leaves the struct's default in place. The first condition that Check finds false ends the
 * parse, so a later option is not looked at. The chain's own settings go through
 * ParseChainSettings, and the gave flags then record which of them the user typed.
 */
#include "play/play_options.h"

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/help_page.h"
#include "help/play_help.h"

namespace aswf_play {

namespace {

using aswf_render::Check;

// The third field is true where a value follows the option and false for a bare flag. The last
// string is the key that Has and Value are asked for below, so a change here needs the same change
// there.
constexpr aswf_render::OptionEntry kOptions[] = {
    {"--start", nullptr, true, "start"},     {"--seconds", nullptr, true, "seconds"},
    {"--buffer", nullptr, true, "buffer"},   {"--loop", nullptr, true, "loop"},
    {"--trainer", nullptr, true, "trainer"}, {"--trainer-step", nullptr, true, "trainer-step"},
    {"--lyrics", nullptr, true, "lyrics"},   {"--remember", nullptr, false, "remember"},
    {"--help", "-h", false, "help"},         {"--version", "-V", false, "version"},
};

// The ring's reach ahead of the output: every change is heard after about
// this long, plus the audio system's own buffer of about 6 ms.
constexpr double kDefaultBufferSeconds = 0.030;
constexpr double kShortestBufferSeconds = 0.010;
constexpr double kLongestBufferSeconds = 2.0;

// A TimeSpec counts in frames or in seconds, and inFrames says which of the two members to test.
bool Positive(const aswf_render::TimeSpec& time) {
    return time.inFrames ? time.frames > 0 : time.seconds > 0.0;
}

}  // namespace

PlayCommandLine ParsePlayCommandLine(int argc, char** argv) {
    const aswf_render::RawOptions raw = aswf_render::CollectOptions(argc, argv, kOptions);
    PlayCommandLine line;
    line.help = raw.Has("help");
    line.version = raw.Has("version");
    // Leaves before the file is asked for, so --help and --version work without one; the remaining
    // fields keep their defaults.
    if (line.help || line.version) return line;
    Check(!raw.files.empty(), "a sound file to play is needed");
    Check(raw.files.size() == 1,
          "one file at a time: " + std::to_string(raw.files.size()) + " were given");
    line.input = raw.files.front();
    line.settings = aswf_render::ParseChainSettings(raw, line.notes);
    if (raw.Has("start")) line.start = aswf_render::ParseTime("--start", raw.Value("start"));
    if (raw.Has("seconds")) {
        line.seconds = aswf_render::ParseTime("--seconds", raw.Value("seconds"));
        Check(Positive(*line.seconds),
              "--seconds: cannot use '" + raw.Value("seconds") + "': expected a duration above 0");
    }
    line.buffer.seconds = kDefaultBufferSeconds;
    if (raw.Has("buffer")) {
        line.buffer = aswf_render::ParseTime("--buffer", raw.Value("buffer"));
        // A count of frames is refused whatever its length. Both limits are allowed: 10ms and 2s
        // pass, 9ms does not.
        Check(!line.buffer.inFrames && line.buffer.seconds >= kShortestBufferSeconds &&
                  line.buffer.seconds <= kLongestBufferSeconds,
              "--buffer: cannot use '" + raw.Value("buffer") +
                  "': expected a time from 10ms to 2s, such as 50ms");
    }
    if (raw.Has("loop")) line.loop = ParseLoopOption(raw.Value("loop"));
    if (raw.Has("trainer")) {
        line.trainerTarget = aswf_render::ParseRatio("--trainer", raw.Value("trainer"));
        // The ratio is compared, not the percentage: 25% is 0.25 and 400% is 4.0.
        Check(*line.trainerTarget >= 0.25 && *line.trainerTarget <= 4.0,
              "--trainer: cannot use '" + raw.Value("trainer") +
                  "': expected a tempo from 25% to 400%, such as 100%");
    }
    if (raw.Has("trainer-step")) {
        const std::string& text = raw.Value("trainer-step");
        // A sign is refused before ParseRatio sees the text: "5%" goes on and gives 0.05, "+5%"
        // stops here.
        Check(!text.empty() && text[0] != '+' && text[0] != '-',
              "--trainer-step: cannot use '" + text + "': expected a step such as 5% or 0.05");
        line.trainerStep = aswf_render::ParseRatio("--trainer-step", text);
        Check(line.trainerStep >= 0.001 && line.trainerStep <= 0.5,
              "--trainer-step: cannot use '" + text +
                  "': expected a step from 0.1% to 50%, such as 5%");
    }
    if (raw.Has("lyrics")) line.lyrics = raw.Value("lyrics");
    line.remember = raw.Has("remember");
    // These flags note that an option was present, not that it changed anything: a tempo given at
    // its default value still wins over the remembered one. Any of three options counts as giving
    // the key.
    line.gaveKey = raw.Has("semitones") || raw.Has("cents") || raw.Has("frequency");
    line.gaveTempo = raw.Has("tempo");
    line.gaveVocal = raw.Has("vocal");
    line.gaveEq = !raw.eq.empty();
    line.gaveVolume = raw.Has("volume");
    line.gaveFormant = raw.Has("formant");
    return line;
}

std::string PlayHelpText() {
    return aswf_render::FillHelpPage(kPlayHelpText, {{"chain", aswf_render::ChainHelp()}});
}

}  // namespace aswf_play
