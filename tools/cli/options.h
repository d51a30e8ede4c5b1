// The command line of aswf-render: every setting of the library in the
// units people think in, and the manual page that --help prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/units.h"
#include "io/output.h"

namespace aswf_render {

inline constexpr double kDefaultVocalLowHz = 150.0;
inline constexpr double kDefaultVocalHighHz = 14000.0;
inline constexpr double kDefaultPhaseLimitRadians = 0.3490658503988659;  // 20 degrees

struct Settings {
    std::vector<std::string> inputs;
    std::string output;  // empty in batch mode, where outDir names the folder
    std::string outDir;
    std::string demoDir;
    std::string reportPath;  // --report: the page of a single render
    std::string reportDir;   // --report-dir: one page per output and an index

    double tempo = 1.0;  // rendered tempo over the file's: duration divides by it
    double pitch = 1.0;  // ratio of the rendered pitch over the file's, 0.25 to 4
    int vocalMode = 0;   // the library's modes: 0 off, 1 cancel, 2 extract
    double vocalLowHz = kDefaultVocalLowHz;
    double vocalHighHz = kDefaultVocalHighHz;
    double phaseLimitRadians = kDefaultPhaseLimitRadians;
    std::optional<Mix> mix;
    std::vector<EqBand> eq;  // empty: the equaliser stays off
    double volume = 1.0;
    std::optional<int> bits;      // unset: 8 for 8-bit inputs, else 16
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
