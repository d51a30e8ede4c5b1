// The renderer's side of the report page: which page a render writes, the
// settings in force described for it, and the index of a batch.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "io/output.h"

namespace aswf_render {

// The page for a render to outPath: --report, or one per output in
// --report-dir; empty when none was asked for.
std::string ReportPathFor(const Settings& settings, const std::string& outPath);

// The files of a finished render, as the report reads them.
struct ReportFiles {
    std::string input;      // as named on the command line; "-" is standard input
    std::string inputName;  // for messages: the path, or "standard input"
    // The plain WAVE that the library read: the input itself, or its copy
    // from standard input or its decoded form, which exist only while the
    // render's input is open.
    std::string inputRead;
    std::string inputOrigin;  // how the input was read; "" when directly
    std::string output;       // "-" is standard output
    OutputFormat format = OutputFormat::kWav;
    // Codes at full scale in each request of requestFrames output frames;
    // empty when the render did not count them.
    std::vector<uint32_t> clipsPerRequest;
    int requestFrames = 0;
};

// What a render's page measured, for the index of a run.
struct ReportedPage {
    std::string settings;  // in words
    std::string headline;  // empty when no page was written
};

// The pages of one run by path, filled in as its renders finish: those of
// a batch finish on several threads.
class ReportIndex {
public:
    void Remember(const std::string& page, ReportedPage reported);
    // nullopt for a page no render got to.
    std::optional<ReportedPage> Find(const std::string& page) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, ReportedPage> pages_;
};

// Writes the page of a finished render, when one was asked for. An output
// that is not WAVE is read back through the sound-file bridge; one the
// report cannot read back (standard output, or without the bridge) gets a
// warning, not a failure; a page that cannot be written is kExitWrite.
// What came of it goes into reports. Returns an ExitCode, or kInterrupted.
int ReportRender(const Settings& settings, const ReportFiles& files, double renderSeconds,
                 ReportIndex& reports, Console& console);

struct ReportedRender {
    std::string input, output, page;
};

// An index page at indexPath linking the pages of these renders, with the
// figures each page measured, as reports holds them.
int WriteReportIndexFor(const std::string& indexPath, const std::string& title,
                        const std::vector<ReportedRender>& renders, const ReportIndex& reports,
                        Console& console);

// The index of --report-dir, when given.
int WriteBatchReportIndex(const Settings& settings,
                          const std::vector<std::pair<std::string, std::string>>& renders,
                          const ReportIndex& reports, Console& console);

}  // namespace aswf_render
