// The renderer's side of the report page: which page a render writes, the
// settings in force described for it, and the index of a batch.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "options.h"

namespace aswf_render {

// The page for a render to outPath: --report, or one per output in
// --report-dir; empty when none was asked for.
std::string ReportPathFor(const Settings& settings, const std::string& outPath);

// Writes the page of a finished render, when one was asked for. An output
// the report cannot read back gets a warning, not a failure; a page that
// cannot be written is kExitWrite. Returns an ExitCode.
int ReportRender(const Settings& settings, const std::string& inPath, const std::string& outPath,
                 double renderSeconds, Console& console);

struct ReportedRender {
    std::string input, output, page;
};

// An index page at indexPath linking the pages of these renders, with the
// figures each page measured.
int WriteReportIndexFor(const std::string& indexPath, const std::string& title,
                        const std::vector<ReportedRender>& renders, Console& console);

// The index of --report-dir, when given.
int WriteBatchReportIndex(const Settings& settings,
                          const std::vector<std::pair<std::string, std::string>>& renders,
                          Console& console);

}  // namespace aswf_render
