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
#include "cli/utf8.h"
#include "io/output.h"
#include "io/platform.h"
#include "io/sound_files.h"
#include "io/staged_file.h"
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

// The output format of one input of a batch: --format, else the input's
// extension when it names a format written here, else WAVE. Returns the
// format and sets why when the extension could not be kept.
OutputFormat BatchFormat(const Settings& settings, const std::string& name, std::string& why) {
    if (settings.format) return ChooseFormat(settings, name);
    const auto format = FormatByExtension(name);
    if (format && CanWriteFormat(*format)) return *format;
    const std::string extension = platform::PathText(platform::FsPath(name).extension());
    why = format ? std::string(WithoutBridge()) + " and writes WAVE only"
                 : extension + " names no format written here (" + FormatNames() + ")";
    return OutputFormat::kWav;
}

// A batch writes DIR/NAME for each input, NAME being its file name, with
// the extension of the format it is written in. Two inputs of one name (as
// the file system compares names: without case on Windows) get numbered
// names, "NAME-2.wav", as does an input whose extension is not written.
// An input with no file name ("dir/") fails alone, as one that cannot be
// opened.
std::vector<Job> PlanJobs(const Settings& settings, std::vector<std::string>& notes) {
    namespace fs = std::filesystem;
    std::vector<Job> jobs;
    if (settings.outDir.empty()) {
        jobs.push_back(
            {settings.inputs.front(), settings.output, ChooseFormat(settings, settings.output)});
        return jobs;
    }
    std::map<std::string, std::string> claimed;  // output's name key -> the input writing it
    for (const std::string& input : settings.inputs) {
        const fs::path name = platform::FsPath(input).filename();
        if (name.empty() || name == "." || name == "..") {
            Job refused{input, "", OutputFormat::kWav};
            refused.refusal = ToolError(kExitOpen, "cannot open " + input + ": not a file name");
            jobs.push_back(refused);
            continue;
        }
        std::string why;
        const OutputFormat format = BatchFormat(settings, platform::PathText(name), why);
        const fs::path folder = platform::FsPath(settings.outDir);
        const fs::path stem = name.stem();
        const std::string extension = settings.format || !why.empty()
                                          ? std::string(FormatExtension(format))
                                          : platform::PathText(name.extension());
        const std::string stemText = platform::PathText(stem);
        std::string output;
        for (int number = 1;; ++number) {
            std::string suffix;
            if (number > 1) suffix = '-' + std::to_string(number);
            // Numbered, the name may no longer fit: its stem gives way.
            output = platform::PathText(
                folder / platform::FsPath(
                             Utf8Prefix(stemText, kNameBytes - suffix.size() - extension.size())));
            output += suffix;
            output += extension;
            if (claimed.emplace(platform::NameKey(output), input).second) break;
            if (number == 1) {
                why = (why.empty() ? "" : why + "; ") + "another input is written to " + output;
            }
        }
        if (!why.empty()) notes.push_back(input + " is written to " + output + ": " + why);
        jobs.push_back({input, output, format});
    }
    std::error_code error;
    fs::create_directories(platform::FsPath(settings.outDir), error);
    if (error || !fs::is_directory(platform::FsPath(settings.outDir))) {
        throw ToolError(kExitWrite, "cannot create the folder " + settings.outDir +
                                        (error ? ": " + error.message() : ""));
    }
    return jobs;
}

std::string BatchSummary(const std::vector<Job>& jobs, const std::deque<ProgressSlot>& slots,
                         double elapsed) {
    size_t done = 0, failed = 0;
    double audioSeconds = 0.0;
    std::string failures;
    for (size_t i = 0; i < slots.size(); ++i) {
        const ProgressSlot& slot = slots[i];
        if (slot.failed.load()) {
            ++failed;
            // The first few by name; the messages above say why.
            if (failed <= 5) failures += (failed == 1 ? " (" : ", ") + jobs[i].input;
        } else if (slot.finished.load()) {
            ++done;
        }
        const int rate = slot.sampleRate.load();
        if (rate > 0) audioSeconds += static_cast<double>(slot.framesDone.load()) / rate;
    }
    if (failed > 5) failures += ", and " + std::to_string(failed - 5) + " more";
    if (failed > 0) failures += ")";
    char text[200];
    std::snprintf(text, sizeof text, "; %.1f s of audio in %.1f s (%.1fx real time)", audioSeconds,
                  elapsed, elapsed > 0.0 ? audioSeconds / elapsed : 0.0);
    return std::to_string(done) + (done == 1 ? " file" : " files") + " done, " +
           std::to_string(failed) + " failed" + failures + text;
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
        console.Info(BatchSummary(jobs, slots, elapsed));
    }
    for (int result : results) {
        if (result != kExitOk) return result;
    }
    return kExitOk;
}

int Run(int argc, char** argv) {
    CommandLine line;
    std::vector<Job> jobs;
    std::vector<std::string> planNotes;
    try {
        line = ParseCommandLine(argc, argv);
        if (!line.help && !line.version && line.settings.demoDir.empty()) {
            jobs = PlanJobs(line.settings, planNotes);
        }
    } catch (const ToolError& error) {
        platform::WriteText(stderr, SafeText(std::string("aswf-render: ") + error.what()) + "\n");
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
    for (const std::string& note : planNotes) console.Note(note);
    if (!settings.demoDir.empty()) return RunDemo(settings.demoDir, console);
    ReportIndex reports;
    const int result = RunJobs(settings, jobs, reports, console);
    if (result == kInterrupted) return result;
    std::vector<std::pair<std::string, std::string>> renders;
    for (const Job& job : jobs) {
        if (!job.refusal) renders.emplace_back(job.input, job.output);
    }
    const int indexed = WriteBatchReportIndex(settings, renders, reports, console);
    return result != kExitOk ? result : indexed;
}

}  // namespace

int main(int argc, char** argv) {
    InstallInterruptHandlers();
    int result = kExitInternal;
    try {
        // Every name as UTF-8, whatever the system's code page.
        std::vector<std::string> arguments = platform::Arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        result = Run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::bad_alloc&) {
        std::fputs("aswf-render: out of memory\n", stderr);
    }
    if (result == kInterrupted || PendingSignal() != 0) ReraisePendingSignal();
    return result;
}
