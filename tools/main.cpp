// aswf-render: renders WAVE files through the aswf library, one handle per
// file, as any host would; see HelpText() for the command line.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "console.h"
#include "demo.h"
#include "exit_codes.h"
#include "interrupt.h"
#include "options.h"
#include "render_job.h"
#include "report_hook.h"

namespace {

using namespace aswf_render;

struct Job {
    std::string input;
    std::string output;
};

// Pairs each input with its output and settles conflicts before anything is rendered. The jobs
// keep command-line order, which RunJobs needs to find the first failure.
std::vector<Job> PlanJobs(const Settings& settings) {
    namespace fs = std::filesystem;
    std::vector<Job> jobs;
    if (settings.outDir.empty()) {
        // Without a folder, Convert has made sure of exactly one input, so front() is valid.
        jobs.push_back({settings.inputs.front(), settings.output});
        return jobs;
    }
    std::map<std::string, std::string> claimed;  // output -> the input that writes it
    for (const std::string& input : settings.inputs) {
        const std::string name = fs::path(input).filename().string();
        // A path such as "songs/" has no last part, and joining it would name the folder itself.
        if (name.empty()) throw ToolError(kExitUsage, "not a file name: " + input);
        const std::string output = (fs::path(settings.outDir) / name).string();
        // emplace leaves an existing entry alone, so for a/x.wav and b/x.wav the message can still
        // name the first.
        const auto [at, fresh] = claimed.emplace(output, input);
        if (!fresh) {
            throw ToolError(kExitUsage, "both " + at->second + " and " + input +
                                            " would be written to " + output);
        }
        jobs.push_back({input, output});
    }
    std::error_code error;
    // Comes after the name checks, so a refused command line creates no folder.
    fs::create_directories(settings.outDir, error);
    if (error || !fs::is_directory(settings.outDir)) {
        throw ToolError(kExitWrite, "cannot create the folder " + settings.outDir +
                                        (error ? ": " + error.message() : ""));
    }
    return jobs;
}

// Renders every job, up to settings.jobs at once; the status is that of the
// first failed job in command-line order.
int RunJobs(const Settings& settings, const std::vector<Job>& jobs, Console& console) {
    std::deque<ProgressSlot> slots(jobs.size());
    // Each job writes only its own element, so the threads need no lock here.
    std::vector<int> results(jobs.size(), kExitOk);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // The shared counter hands out each index once, whichever thread asks.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            // After a signal the remaining jobs are marked and not started.
            if (PendingSignal() != 0) {
                results[i] = kInterrupted;
                continue;
            }
            results[i] = RenderFile(settings, jobs[i].input, jobs[i].output, settings.inputs,
                                    slots[i], console);
        }
    };
    {
        ProgressDisplay display(console, slots, !settings.quiet && StderrIsTerminal());
        const size_t threads = std::min<size_t>(static_cast<size_t>(settings.jobs), jobs.size());
        std::vector<std::thread> pool;
        // Counts from 1 because the calling thread works too: 3 files with -j 8 use two extra
        // threads, and -j 1 uses none.
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        // Results may be read only once all threads have ended.
        for (std::thread& thread : pool) thread.join();
        display.Stop();
    }
    // A signal outranks any failure a job reported.
    if (PendingSignal() != 0) return kInterrupted;
    for (int result : results) {
        if (result != kExitOk) return result;
    }
    return kExitOk;
}

int Run(int argc, char** argv) {
    CommandLine line;
    try {
        line = ParseCommandLine(argc, argv);
    } catch (const ToolError& error) {
        // The console needs the parsed settings, so this error goes straight to standard error.
        std::fprintf(stderr, "aswf-render: %s\nTry 'aswf-render --help' for more information.\n",
                     error.what());
        return error.code;
    }
    if (line.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    const Settings& settings = line.settings;
    Console console(settings.quiet, settings.verbose);
    // Must precede PlanJobs, since a demo has no inputs to take the first of.
    if (!settings.demoDir.empty()) return RunDemo(settings.demoDir, console);
    try {
        const std::vector<Job> jobs = PlanJobs(settings);
        const int result = RunJobs(settings, jobs, console);
        if (result == kInterrupted) return result;
        std::vector<std::pair<std::string, std::string>> renders;
        for (const Job& job : jobs) renders.emplace_back(job.input, job.output);
        // The index is attempted even when a render failed; its own status counts only if all
        // renders succeeded.
        const int indexed = WriteBatchReportIndex(settings, renders, console);
        return result != kExitOk ? result : indexed;
    } catch (const ToolError& error) {
        console.Error(error.what());
        return error.code;
    }
}

}  // namespace

int main(int argc, char** argv) {
    InstallInterruptHandlers();
    // Stays the result when an exception skips the assignment below.
    int result = kExitInternal;
    try {
        result = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("aswf-render: out of memory\n", stderr);
    }
    // Done after Run has returned, so its objects are already destroyed when the signal ends the
    // process.
    if (result == kInterrupted || PendingSignal() != 0) ReraisePendingSignal();
    return result;
}
