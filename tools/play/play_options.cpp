#include "play/play_options.h"

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/help_page.h"
#include "help/play_help.h"

namespace aswf_play {

namespace {

using aswf_render::Check;

constexpr aswf_render::OptionEntry kOptions[] = {
    {"--start", nullptr, true, "start"},   {"--seconds", nullptr, true, "seconds"},
    {"--buffer", nullptr, true, "buffer"}, {"--help", "-h", false, "help"},
    {"--version", "-V", false, "version"},
};

// The ring's reach ahead of the output: every change is heard after about
// this long, plus the audio system's own buffer of about 6 ms.
constexpr double kDefaultBufferSeconds = 0.030;
constexpr double kShortestBufferSeconds = 0.010;
constexpr double kLongestBufferSeconds = 2.0;

bool Positive(const aswf_render::TimeSpec& time) {
    return time.inFrames ? time.frames > 0 : time.seconds > 0.0;
}

}  // namespace

PlayCommandLine ParsePlayCommandLine(int argc, char** argv) {
    const aswf_render::RawOptions raw = aswf_render::CollectOptions(argc, argv, kOptions);
    PlayCommandLine line;
    line.help = raw.Has("help");
    line.version = raw.Has("version");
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
        Check(!line.buffer.inFrames && line.buffer.seconds >= kShortestBufferSeconds &&
                  line.buffer.seconds <= kLongestBufferSeconds,
              "--buffer: cannot use '" + raw.Value("buffer") +
                  "': expected a time from 10ms to 2s, such as 50ms");
    }
    return line;
}

std::string PlayHelpText() {
    return aswf_render::FillHelpPage(kPlayHelpText, {{"chain", aswf_render::ChainHelp()}});
}

}  // namespace aswf_play
