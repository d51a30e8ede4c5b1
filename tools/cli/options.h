// The command line of aswf-render: the chain's settings (cli/chain.h, as
// every host takes them) and the renderer's own options, and the manual
// page that --help prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/chain.h"
#include "cli/units.h"
#include "io/output.h"

namespace aswf_render {

struct Settings : ChainSettings {
    std::vector<std::string> inputs;
    std::string output;  // empty in batch mode, where outDir names the folder
    std::string outDir;
    std::string demoDir;
    std::string reportPath;  // --report: the page of a single render
    std::string reportDir;   // --report-dir: one page per output and an index

    // 8, 16, 24, or 32 for --bits 32f (float); unset: the renderer picks
    // from the input and the output format.
    std::optional<int> bits;
    std::optional<int> channels;  // unset: the input's
    std::optional<TimeSpec> start;
    std::optional<TimeSpec> duration;
    std::optional<OutputFormat> format;  // unset: by each output's extension

    bool quiet = false;
    bool verbose = false;
    int jobs = 1;
};

struct CommandLine {
    Settings settings;
    bool help = false;
    bool version = false;
    std::vector<std::string> notes;  // what an unusual value means, for standard error
};

// Throws ToolError(kExitUsage) for anything it cannot use, values out of
// range included, so that nothing starts that cannot finish. Of an option
// given more than once the last counts; --eq adds bands.
CommandLine ParseCommandLine(int argc, char** argv);

std::string HelpText();
std::string VersionText();

}  // namespace aswf_render
