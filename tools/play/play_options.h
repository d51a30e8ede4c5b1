// The command line of aswf-play: the file, the chain's settings exactly as
// aswf-render takes them (cli/chain.h), and the player's own options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/chain.h"
#include "cli/units.h"

namespace aswf_play {

struct PlayCommandLine {
    std::string input;  // a path, or "-" for standard input
    aswf_render::ChainSettings settings;
    std::optional<aswf_render::TimeSpec> start;    // in the song
    std::optional<aswf_render::TimeSpec> seconds;  // of audio, then quit
    aswf_render::TimeSpec buffer;                  // how far ahead it renders
    bool help = false;
    bool version = false;
    std::vector<std::string> notes;  // what an unusual value means
};

// Throws ToolError(kExitUsage) for anything it cannot use.
PlayCommandLine ParsePlayCommandLine(int argc, char** argv);

std::string PlayHelpText();

}  // namespace aswf_play
