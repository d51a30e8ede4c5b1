// The report page of a render: what each effect in force did, measured
// from the written output against the input, as one self-contained HTML
// page (inline SVG and CSS; it needs no script and no network).
//
// The page is built from a plain description of the settings, so it
// depends on nothing of the command line but what is passed here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/chain.h"
#include "cli/settings_table.h"
#include "report/analysis.h"

namespace aswf_report {

struct ReportSettings {
    double tempo = 1.0;  // rendered tempo over the file's
    double pitch = 1.0;  // rendered pitch over the file's, as a ratio
    int vocalMode = 0;   // 0 off, 1 cancel, 2 extract
    double vocalLowHz = aswf_render::kDefaultBand[0], vocalHighHz = aswf_render::kDefaultBand[1],
           phaseLimitDegrees = aswf_render::kDefaultPhaseLimitDeg;
    std::vector<EqBandSetting> eq;  // empty: the equaliser is off
    double volume = 1.0;
    std::string mix;             // the channel matrix in force, by name; empty: none
    std::string engine;          // which engine rendered: "high" or "exact"
    std::string formant;         // the formant mode asked for: "move" or "keep"
    long long inputStart = 0;    // the stretch of the input that was rendered,
    long long inputFrames = -1;  // in its frames; -1 to the end
    std::string description;     // the settings in words, shown at the top
    // The chain as rendered: with the vocal stage or the matrix in force,
    // the key and the tempo are measured against the input rendered
    // through those two alone. nullopt: against the input itself.
    std::optional<aswf_render::ChainSettings> chain;
};

struct ReportRequest {
    std::string inputPath, outputPath, reportPath;  // the files read and written
    // What the page and its messages call the input and the output, when
    // the files read are stand-ins (a plain WAVE decoded from another
    // format); empty: the paths above.
    std::string inputName, outputName;
    std::string inputOrigin, outputOrigin;  // how each was read; "" when directly
    ReportSettings settings;
    double renderSeconds = 0.0;  // for the cost of the analysis beside it
    double decodeSeconds = 0.0;  // spent making the stand-ins, counted in the analysis
    // The input and the output as the user has them, for the page's
    // players (linked relative to the page); empty: none (a pipe).
    std::string inputFile, outputFile;
    // Codes at full scale per block of clipBlockFrames output frames, as
    // the renderer counted them; empty when it did not count.
    std::vector<uint32_t> clipsPerBlock;
    int clipBlockFrames = 0;
};

enum class ReportStatus {
    kWritten,
    kNotAvailable,  // the output is not a file the report can read back
    kFailed,        // the page could not be written
};

struct ReportOutcome {
    ReportStatus status = ReportStatus::kFailed;
    std::string message;   // why not, unless written
    std::string headline;  // the main figures in one line
    double analysisSeconds = 0.0;
};

// Never touches the input or the output; writes reportPath under a
// temporary name and renames it into place.
ReportOutcome WriteReport(const ReportRequest& request);

struct IndexEntry {
    std::string title;
    std::string reportPath;  // empty when no page was written
    std::string inputPath, outputPath;
    std::string settings;  // in words
    std::string headline;  // or why there is no page
};

bool WriteReportIndex(const std::string& path, const std::string& title,
                      const std::vector<IndexEntry>& entries, std::string& error);

}  // namespace aswf_report
