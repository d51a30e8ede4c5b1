// The command line of aswf-play: the file, the chain's settings exactly as
// aswf-render takes them (cli/chain.h), and the player's own options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/chain.h"
#include "cli/units.h"
#include "play/loop.h"

namespace aswf_play {

struct PlayCommandLine {
    std::string input;  // a path, or "-" for standard input
    aswf_render::ChainSettings settings;
    std::optional<aswf_render::TimeSpec> start;    // in the song
    std::optional<aswf_render::TimeSpec> seconds;  // of audio, then quit
    aswf_render::TimeSpec buffer;                  // how far ahead it renders
    std::optional<LoopOption> loop;                // --loop, in the song
    std::optional<double> trainerTarget;           // --trainer, a tempo
    double trainerStep = 0.05;                     // --trainer-step
    std::optional<std::string> lyrics;             // --lyrics, an LRC file
    bool remember = false;
    // The settings the command line gives, which win over remembered ones.
    bool gaveKey = false, gaveTempo = false, gaveVocal = false, gaveEq = false, gaveVolume = false,
         gaveFormant = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> notes;  // what an unusual value means
};

// Throws ToolError(kExitUsage) for anything it cannot use.
PlayCommandLine ParsePlayCommandLine(int argc, char** argv);

std::string PlayHelpText();

}  // namespace aswf_play
