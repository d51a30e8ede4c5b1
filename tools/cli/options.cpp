/*
 * Turns argv into a CommandLine in two steps: CollectOptions sorts the arguments into slots by the
 * table here, and Convert reads the slots, checks how they combine and parses their values.
 * Convert settles the mode first, in the order help or version, demo, folder, single file; the
 * first two return early with the remaining settings at their defaults. The chain's own values go
 * through ParseChainSettings. The help text is the embedded page with its marker lines filled in.
 */
#include "cli/options.h"

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/help_page.h"
#include "cli/interrupt.h"
#include "help/render_help.h"
#include "io/sound_files.h"

namespace aswf_render {

namespace {

// The renderer's own options; the chain's are cli/chain.h's.
constexpr OptionEntry kOptions[] = {
    {"--out-dir", nullptr, true, "out-dir"},
    {"--demo", nullptr, true, "demo"},
    {"--jobs", "-j", true, "jobs"},
    {"--bits", nullptr, true, "bits"},
    {"--channels", nullptr, true, "channels"},
    {"--start", nullptr, true, "start"},
    {"--duration", nullptr, true, "duration"},
    {"--format", nullptr, true, "format"},
    {"--report", nullptr, true, "report"},
    {"--report-dir", nullptr, true, "report-dir"},
    {"--quiet", "-q", false, "quiet"},
    {"--verbose", "-v", false, "verbose"},
    {"--help", "-h", false, "help"},
    {"--version", "-V", false, "version"},
};

CommandLine Convert(const RawOptions& raw) {
    CommandLine line;
    line.notes = raw.notes;
    line.help = raw.Has("help");
    line.version = raw.Has("version");
    // Leaves before the checks on files and combinations, so --help works alone or beside options
    // that clash.
    if (line.help || line.version) return line;
    Settings& s = line.settings;
    // An absent option reads as an empty string, so the empty() tests below treat an option given
    // an empty value as not given.
    const auto get = [&](const char* slot) -> std::string {
        return raw.Has(slot) ? raw.Value(slot) : std::string();
    };
    s.outDir = get("out-dir");
    s.demoDir = get("demo");
    s.quiet = raw.Has("quiet");
    s.verbose = raw.Has("verbose");
    Check(!(s.quiet && s.verbose), "--quiet and --verbose cannot be used together");
    if (!s.demoDir.empty()) {
        // Counts bands, files and filled slots outside the three allowed; with --demo, --quiet and
        // one file the sum is 1, and that is refused.
        size_t others = raw.eq.size() + raw.files.size();
        for (const auto& [slot, value] : raw.values) {
            others += slot != "demo" && slot != "quiet" && slot != "verbose";
        }
        Check(others == 0,
              "--demo renders its own files with its own settings and takes no others");
        return line;
    }
    s.reportPath = get("report");
    s.reportDir = get("report-dir");
    Check(s.reportPath.empty() || s.outDir.empty(),
          "--report names the page of one render: use --report-dir DIR with --out-dir");
    if (!s.outDir.empty()) {
        Check(!raw.files.empty(), "--out-dir needs at least one input file");
        for (const std::string& file : raw.files) {
            Check(file != "-",
                  "standard input ('-') is for one input and one output, not "
                  "--out-dir");
        }
        s.inputs = raw.files;
    } else {
        Check(raw.files.size() == 2,
              raw.files.size() < 2
                  ? "an input and an output file are needed (or --out-dir DIR with inputs)"
                  : "more than two files: use --out-dir DIR to render several inputs");
        // The check above has made sure of exactly two files before these are indexed.
        s.inputs = {raw.files[0]};
        s.output = raw.files[1];
        Check(!raw.Has("jobs"), "-j renders several files at once and needs --out-dir");
    }

    // The reference names the ChainSettings base of s, so the assignment replaces that part alone
    // and keeps the folders and flags already set.
    ChainSettings& chain = s;
    chain = ParseChainSettings(raw, line.notes);
    if (raw.Has("bits")) {
        const std::string& text = raw.Value("bits");
        // Text that matches none of the first three becomes 32 here; the check below then lets
        // only 32f and 32F keep it.
        s.bits = text == "8" ? 8 : text == "16" ? 16 : text == "24" ? 24 : 32;
        Check(text == "8" || text == "16" || text == "24" || text == "32f" || text == "32F",
              "--bits: cannot use '" + text + "': expected 8, 16, 24 or 32f");
    }
    if (raw.Has("channels")) s.channels = ParseChoice("--channels", raw.Value("channels"), {1, 2});
    if (raw.Has("start")) s.start = ParseTime("--start", raw.Value("start"));
    if (raw.Has("duration")) {
        s.duration = ParseTime("--duration", raw.Value("duration"));
        // ParseTime accepts 0, which suits --start but leaves a duration with nothing to render;
        // only the field in use is tested, as the other stays 0.
        Check(
            s.duration->inFrames ? s.duration->frames > 0 : s.duration->seconds > 0.0,
            "--duration: cannot use '" + raw.Value("duration") + "': expected a duration above 0");
    }
    if (raw.Has("format")) {
        s.format = FormatByName(raw.Value("format"));
        Check(s.format.has_value(),
              "--format: cannot use '" + raw.Value("format") + "': expected " + FormatNames());
    }
    if (raw.Has("jobs")) s.jobs = ParseCount(raw.spelled.at("jobs"), raw.Value("jobs"));
    return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    return Convert(CollectOptions(argc, argv, kOptions));
}

std::string VersionText() { return HostVersion("aswf-render") + "\n"; }

std::string HelpText() {
    return FillHelpPage(kRenderHelpText, {{"interrupts", InterruptHelp()},
                                          {"this-build", SoundFilesHelp()},
                                          {"chain", ChainHelp()}});
}

}  // namespace aswf_render
