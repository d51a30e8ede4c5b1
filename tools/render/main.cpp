// aswf-render: renders sound files through the aswf library, one handle per
// file, as any host would; see HelpText() for the command line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "io/output.h"
#include "io/platform.h"
#include "io/sound_files.h"
#include "render/demo.h"
#include "render/render_job.h"
#include "report/report_hook.h"

namespace {

using namespace aswf_render;

// The output's format: --format, else its extension; refused before any
// work when it cannot be written.
OutputFormat ChooseFormat(const Settings& settings, const std::string& output) {
    if (IsStandardStream(output)) {
        if (platform::IsTerminal(stdout)) {
            throw ToolError(kExitUsage,
                            "standard output is a terminal: redirect it to a file "
                            "or a pipe, or name an output file");
        }
        if (settings.format && *settings.format != OutputFormat::kWav) {
            throw ToolError(kExitUsage, "standard output takes WAVE only, not --format " +
                                            std::string(FormatName(*settings.format)));
        }
        return OutputFormat::kWav;
    }
    const auto format = settings.format ? settings.format : FormatByExtension(output);
    if (!format) {
        throw ToolError(kExitUsage, "cannot write " + output +
                                        ": its extension names no format written here (" +
                                        FormatNames() + "); choose one with --format");
    }
    if (!CanWriteFormat(*format)) {
        throw ToolError(kExitUsage, "cannot write " + output + ": " + WithoutBridge() +
                                        " and writes WAVE only; write WAVE and convert it, "
                                        "e.g. with sox OUT.wav OUT.flac");
    }
    return *format;
}

std::vector<Job> PlanJobs(const Settings& settings) {
    namespace fs = std::filesystem;
    std::vector<Job> jobs;
    if (settings.outDir.empty()) {
        jobs.push_back(
            {settings.inputs.front(), settings.output, ChooseFormat(settings, settings.output)});
        return jobs;
    }
    std::map<std::string, std::string> claimed;  // output -> the input that writes it
    for (const std::string& input : settings.inputs) {
        fs::path name = fs::path(input).filename();
        if (name.empty()) throw ToolError(kExitUsage, "not a file name: " + input);
        if (settings.format) name.replace_extension(FormatExtension(*settings.format));
        const std::string output = (fs::path(settings.outDir) / name).string();
        const auto [at, fresh] = claimed.emplace(output, input);
        if (!fresh) {
            throw ToolError(kExitUsage, "both " + at->second + " and " + input +
                                            " would be written to " + output);
        }
        jobs.push_back({input, output, ChooseFormat(settings, output)});
    }
    std::error_code error;
    fs::create_directories(settings.outDir, error);
    if (error || !fs::is_directory(settings.outDir)) {
        throw ToolError(kExitWrite, "cannot create the folder " + settings.outDir +
                                        (error ? ": " + error.message() : ""));
    }
    return jobs;
}

std::string BatchSummary(const std::deque<ProgressSlot>& slots, double elapsed) {
    size_t done = 0, failed = 0;
    double audioSeconds = 0.0;
    for (const ProgressSlot& slot : slots) {
        if (slot.failed.load()) {
            ++failed;
        } else if (slot.finished.load()) {
            ++done;
        }
        const int rate = slot.sampleRate.load();
        if (rate > 0) audioSeconds += static_cast<double>(slot.framesDone.load()) / rate;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "%zu file%s done, %zu failed; %.1f s of audio in %.1f s (%.1fx real time)", done,
                  done == 1 ? "" : "s", failed, audioSeconds, elapsed,
                  elapsed > 0.0 ? audioSeconds / elapsed : 0.0);
    return text;
}

// Renders every job, up to settings.jobs at once; the status is that of the
// first failed job in command-line order.
int RunJobs(const Settings& settings, const std::vector<Job>& jobs, ReportIndex& reports,
            Console& console) {
    const auto started = std::chrono::steady_clock::now();
    std::deque<ProgressSlot> slots(jobs.size());
    std::vector<int> results(jobs.size(), kExitOk);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            if (PendingSignal() != 0) {
                results[i] = kInterrupted;
                continue;
            }
            results[i] = RenderFile(settings, jobs[i], settings.inputs, slots[i], reports, console);
        }
    };
    {
        ProgressDisplay display(console, slots, !settings.quiet && StderrIsTerminal());
        const size_t threads = std::min<size_t>(static_cast<size_t>(settings.jobs), jobs.size());
        std::vector<std::thread> pool;
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (std::thread& thread : pool) thread.join();
        display.Stop();
    }
    if (PendingSignal() != 0) return kInterrupted;
    if (!settings.outDir.empty()) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        console.Info(BatchSummary(slots, elapsed));
    }
    for (int result : results) {
        if (result != kExitOk) return result;
    }
    return kExitOk;
}

int Run(int argc, char** argv) {
    CommandLine line;
    std::vector<Job> jobs;
    try {
        line = ParseCommandLine(argc, argv);
        if (!line.help && !line.version && line.settings.demoDir.empty()) {
            jobs = PlanJobs(line.settings);
        }
    } catch (const ToolError& error) {
        std::fprintf(stderr, "aswf-render: %s\n", error.what());
        if (error.code == kExitUsage) {
            std::fputs("Try 'aswf-render --help' for more information.\n", stderr);
        }
        return error.code;
    }
    if (line.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    if (line.version) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitOk;
    }
    const Settings& settings = line.settings;
    Console console(settings.quiet, settings.verbose);
    for (const std::string& note : line.notes) console.Note(note);
    if (!settings.demoDir.empty()) return RunDemo(settings.demoDir, console);
    ReportIndex reports;
    const int result = RunJobs(settings, jobs, reports, console);
    if (result == kInterrupted) return result;
    std::vector<std::pair<std::string, std::string>> renders;
    for (const Job& job : jobs) renders.emplace_back(job.input, job.output);
    const int indexed = WriteBatchReportIndex(settings, renders, reports, console);
    return result != kExitOk ? result : indexed;
}

}  // namespace

int main(int argc, char** argv) {
    InstallInterruptHandlers();
    int result = kExitInternal;
    try {
        result = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("aswf-render: out of memory\n", stderr);
    }
    if (result == kInterrupted || PendingSignal() != 0) ReraisePendingSignal();
    return result;
}
