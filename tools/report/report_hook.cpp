/*
 * Turns a finished render into its report page and gathers the pages of a run into an index.
 * ReportRender works out the page's path, describes the settings and files in a ReportRequest,
 * hands that to WriteReport and records the result in the shared ReportIndex under the page's
 * path. The index writers run after the renders, since they look up those same paths to tell which
 * pages exist. Trouble in reading the output back costs only a warning, while a page that would
 * overwrite a render's file or cannot be written gives an error code.
 */
#include "report/report_hook.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>

#include "cli/exit_codes.h"
#include "cli/text.h"
#include "cli/utf8.h"
#include "io/platform.h"
#include "io/sound_files.h"
#include "io/staged_file.h"
#include "report/report.h"
#include "report/wav_reader.h"

namespace aswf_render {

namespace {

// Opens the input only for its sample rate. When it cannot be read the rate is 0, and the start
// and length keep their defaults, which stand for the whole input.
aswf_report::ReportSettings ForReport(const Settings& s, const std::string& inPath) {
    aswf_report::ReportSettings r;
    r.tempo = s.tempo;
    r.pitch = s.pitch;
    r.vocalMode = s.vocalMode;
    r.vocalLowHz = s.vocalLowHz;
    r.vocalHighHz = s.vocalHighHz;
    // The settings hold the limit in radians and the page takes degrees: pi/6 becomes 30.
    r.phaseLimitDegrees = s.phaseLimitRadians * 180.0 / std::numbers::pi;
    r.volume = s.volume;
    if (s.mix) r.mix = s.mix->name;
    r.engine = QualityName(s.quality);
    r.formant = FormantName(s.formant);
    // --start and --duration are in the input's frames, as in the render,
    // and a bandwidth in octaves is a Q at the input's rate.
    const aswf_report::WavReader input(inPath);
    const int rate = input.Ok() ? input.Info().sampleRate : 0;
    for (const EqBand& band : s.eq)
        r.eq.push_back({band.frequencyHz, band.gainDb, LibraryQ(band, rate)});
    if (rate > 0 && s.start) r.inputStart = TimeToFrames(*s.start, rate);
    if (rate > 0 && s.duration) r.inputFrames = TimeToFrames(*s.duration, rate);
    r.description = SummariseSettings(s);
    // Copies only the ChainSettings part of the settings, so the chain is always set for a page
    // made here.
    r.chain = static_cast<const ChainSettings&>(s);
    return r;
}

}  // namespace

std::string ReportPathFor(const Settings& settings, const std::string& outPath) {
    namespace fs = std::filesystem;
    // A path given for the page itself wins over the folder.
    if (!settings.reportPath.empty()) return settings.reportPath;
    if (settings.reportDir.empty()) return "";
    // OUTPUT-NAME.html, shortened where that would not fit a file name.
    const std::string output = platform::PathText(platform::FsPath(outPath).filename());
    // The 5 is the length of ".html", so the whole name stays within kNameBytes. The output's own
    // extension is kept: song.wav gives song.wav.html, apart from the page of a song.flac beside
    // it.
    std::string name = Utf8Prefix(output, kNameBytes - 5) + ".html";
    // WriteBatchReportIndex writes index.html in the same folder, so an output named "index" must
    // not take that name.
    if (name == "index.html") name = "_index.html";
    return platform::PathText(platform::FsPath(settings.reportDir) / platform::FsPath(name));
}

// A second call for the same page replaces the first entry.
void ReportIndex::Remember(const std::string& page, ReportedPage reported) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pages_[page] = std::move(reported);
}

// Returns a copy made under the lock, so the caller holds nothing that a later Remember on another
// thread could change.
std::optional<ReportedPage> ReportIndex::Find(const std::string& page) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pages_.find(page);
    if (found == pages_.end()) return std::nullopt;
    return found->second;
}

// Call it while the render's input is still open, because inputRead may exist only until then.
// Once a page is asked for, each return but the interrupted one first records an entry, and the
// index relies on that.
int ReportRender(const Settings& settings, const ReportFiles& files, double renderSeconds,
                 ReportIndex& reports, Console& console) {
    const std::string page = ReportPathFor(settings, files.output);
    if (page.empty()) return kExitOk;
    // An empty text records that the render got here but left no page.
    const auto remember = [&](const std::string& text) {
        reports.Remember(page, {SummariseSettings(settings), text});
    };
    // The page is measured from the written file: a stream leaves none.
    if (IsStandardStream(files.output)) {
        console.Warning(
            "no report for standard output: the page is measured from the written "
            "file; name an output file to have one");
        remember("");
        return kExitOk;
    }
    // The page never replaces the files it describes.
    for (const std::string& file : {files.input, files.output}) {
        if (IsStandardStream(file)) continue;
        // The plain comparison catches equal spellings, and equivalent() catches links and other
        // spellings of one file. With an error code it returns false instead of throwing when the
        // page does not exist yet, which is the usual case.
        std::error_code ignored;
        if (page == file ||
            std::filesystem::equivalent(platform::FsPath(page), platform::FsPath(file), ignored)) {
            remember("");
            console.Error("refusing to write the report " + page + " over " + file);
            return kExitSameFile;
        }
    }
    aswf_report::ReportRequest request;
    request.inputPath = files.inputRead;
    request.inputName = files.inputName;
    request.inputOrigin = files.inputOrigin;
    request.outputPath = files.output;
    request.reportPath = page;
    request.settings = ForReport(settings, files.inputRead);
    request.renderSeconds = renderSeconds;
    request.inputFile = IsStandardStream(files.input) ? "" : files.input;
    request.outputFile = files.output;
    request.clipsPerBlock = files.clipsPerRequest;
    request.clipBlockFrames = files.requestFrames;

    // Another format is read back as a plain WAVE decoded beside it, which
    // goes when this does.
    std::unique_ptr<StagedFile> decodedOutput;
    if (files.format != OutputFormat::kWav) {
        try {
            std::string reason;
            const auto info = ProbeSoundFile(files.output, reason);
            if (!info) throw ToolError(kExitFormat, reason);
            const auto began = std::chrono::steady_clock::now();
            decodedOutput = std::make_unique<StagedFile>(files.output + ".report");
            // Nothing is remembered on an interrupt, so an index would show this render as "not
            // rendered".
            if (DecodeToWave(files.output, *info, *decodedOutput) < 0) return kInterrupted;
            request.decodeSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            // The measurements come from the decoded copy, while the page goes on naming the file
            // the user asked for.
            request.outputPath = decodedOutput->TemporaryPath();
            request.outputName = files.output;
            request.outputOrigin =
                "decoded through " + SoundFilesVersion() + " from " + info->description;
        } catch (const ToolError& error) {
            // The render itself succeeded, so its exit code stays kExitOk.
            remember("");
            console.Warning("no report for " + files.output +
                            ": cannot read it back: " + error.what());
            return kExitOk;
        }
    }

    std::error_code error;
    const auto folder = platform::FsPath(page).parent_path();
    // A bare file name has no parent folder to create. The error is not checked here, as a missing
    // folder makes the writing of the page fail below.
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    const aswf_report::ReportOutcome outcome = aswf_report::WriteReport(request);
    switch (outcome.status) {
        case aswf_report::ReportStatus::kWritten:
            remember(outcome.headline);
            console.Detail("  report: " + page + " (" + outcome.headline + "; analysis " +
                           Format("%.2f s", outcome.analysisSeconds) + ", render " +
                           Format("%.2f s", renderSeconds) + ")");
            return kExitOk;
        case aswf_report::ReportStatus::kNotAvailable:
            remember("");
            console.Warning(outcome.message);
            return kExitOk;
        case aswf_report::ReportStatus::kFailed:
            break;
    }
    remember("");
    console.Error("cannot write the report " + page + ": " + outcome.message);
    return kExitWrite;
}

int WriteReportIndexFor(const std::string& indexPath, const std::string& title,
                        const std::vector<ReportedRender>& renders, const ReportIndex& reports,
                        Console& console) {
    std::vector<aswf_report::IndexEntry> entries;
    for (const auto& [input, output, page] : renders) {
        aswf_report::IndexEntry entry;
        entry.title = platform::PathText(platform::FsPath(output).filename());
        entry.inputPath = input;
        entry.outputPath = output;
        const std::optional<ReportedPage> found = reports.Find(page);
        if (found) entry.settings = found->settings;
        // Three cases: an entry with a headline is linked to its page, one with an empty headline
        // reads "no report", and a page never remembered reads "not rendered".
        if (found && !found->headline.empty()) {
            entry.reportPath = page;
            entry.headline = found->headline;
        } else {
            entry.headline = found ? "no report" : "not rendered";
        }
        entries.push_back(entry);
    }
    std::string error;
    if (!aswf_report::WriteReportIndex(indexPath, title, entries, error)) {
        console.Error("cannot write the report index " + indexPath + ": " + error);
        return kExitWrite;
    }
    return kExitOk;
}

// Works out each page's path again through ReportPathFor, so the settings and output names must be
// those ReportRender had, or the lookups find nothing.
int WriteBatchReportIndex(const Settings& settings,
                          const std::vector<std::pair<std::string, std::string>>& renders,
                          const ReportIndex& reports, Console& console) {
    if (settings.reportDir.empty()) return kExitOk;
    std::error_code error;
    // The folder may not exist yet when no render got as far as writing a page.
    std::filesystem::create_directories(platform::FsPath(settings.reportDir), error);
    std::vector<ReportedRender> pages;
    for (const auto& [input, output] : renders)
        pages.push_back({input, output, ReportPathFor(settings, output)});
    return WriteReportIndexFor(
        platform::PathText(platform::FsPath(settings.reportDir) / "index.html"), "Render reports",
        pages, reports, console);
}

}  // namespace aswf_render
