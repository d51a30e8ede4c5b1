// One input rendered to one output through its own library handle.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "io/output.h"

namespace aswf_render {

class ReportIndex;

// Frames asked of the library per request: memory stays constant however
// long the file is.
inline constexpr int kRequestFrames = 4096;

struct Job {
    Job(std::string in, std::string out, OutputFormat outputFormat)
        : input(std::move(in)), output(std::move(out)), format(outputFormat) {}

    std::string input;   // a path, or "-" for standard input
    std::string output;  // a path, or "-" for standard output
    OutputFormat format = OutputFormat::kWav;
    // Set when the job cannot run: it fails with this, before any work.
    std::optional<ToolError> refusal;
};

// Renders job.input to job.output. allInputs are every input of the run:
// the output may be none of them, under any name. A report page, when
// asked for, is written and remembered in reports for the index. Reports
// errors on the console and returns an ExitCode, or kInterrupted.
int RenderFile(const Settings& settings, const Job& job, const std::vector<std::string>& allInputs,
               ProgressSlot& progress, ReportIndex& reports, Console& console);

}  // namespace aswf_render
