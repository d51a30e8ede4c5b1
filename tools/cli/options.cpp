/*
 * Turns the command line into checked settings for the renderer, and builds its version and help
 * texts. ParseCommandLine has CollectOptions gather the words against kOptions, then Convert tests
 * how the options combine before it parses their values. Control leaves Convert early for help,
 * version and the demo, so the later fields are filled only for a real render. The first check
 * that fails throws, so one run reports one problem. The help text repeats the option names,
 * accepted values and exit statuses by hand, so a change to any of them has to be made there too.
 */
#include "cli/options.h"

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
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

// Goes from the general to the particular: help and version, the demo, which files are read and
// written, then the values. The order decides which message the user sees when several things are
// wrong: a missing output file is reported before an unusable --bits. No file is opened here, so
// whatever depends on the input itself, such as a start past its end, cannot be tested yet.
CommandLine Convert(const RawOptions& raw) {
    CommandLine line;
    line.notes = raw.notes;
    line.help = raw.Has("help");
    line.version = raw.Has("version");
    // Returns before any combination is checked, so --help still works beside options that would
    // be refused together, such as --quiet with --verbose. The settings keep their defaults in
    // this case and are not meant for rendering.
    if (line.help || line.version) return line;
    Settings& s = line.settings;
    // RawOptions::Value uses map::at, which throws for a slot that was not given, hence the test
    // first. An absent option and one with an empty value both come out as an empty string, and
    // the code below takes that to mean not given.
    const auto get = [&](const char* slot) -> std::string {
        return raw.Has(slot) ? raw.Value(slot) : std::string();
    };
    s.outDir = get("out-dir");
    s.demoDir = get("demo");
    s.quiet = raw.Has("quiet");
    s.verbose = raw.Has("verbose");
    // Stands before the demo branch so that it holds for the demo as well, which accepts either of
    // the two.
    Check(!(s.quiet && s.verbose), "--quiet and --verbose cannot be used together");
    if (!s.demoDir.empty()) {
        // Counts everything the demo does not take. Files and --eq bands have lists of their own
        // and are added by length; each other slot adds 1 unless it is one of the three allowed.
        // With --demo out -q --bits 8 the slots are demo, quiet and bits, so others is 1 and the
        // command is refused. A new option that should work with --demo must be excepted in this
        // loop.
        size_t others = raw.eq.size() + raw.files.size();
        for (const auto& [slot, value] : raw.values) {
            others += slot != "demo" && slot != "quiet" && slot != "verbose";
        }
        Check(others == 0,
              "--demo renders its own files with its own settings and takes no others");
        // Inputs and output stay empty here; the non-empty demoDir is what marks the command as a
        // demo.
        return line;
    }
    s.reportPath = get("report");
    s.reportDir = get("report-dir");
    // One page cannot serve a whole batch. The test is on outDir, so it has to follow both
    // assignments, and it runs before the files are looked at.
    Check(s.reportPath.empty() || s.outDir.empty(),
          "--report names the page of one render: use --report-dir DIR with --out-dir");
    if (!s.outDir.empty()) {
        Check(!raw.files.empty(), "--out-dir needs at least one input file");
        for (const std::string& file : raw.files) {
            // Batch outputs are named after their inputs, and standard input has no name to use.
            // Only the exact word is refused; a path such as ./- passes this check.
            Check(file != "-",
                  "standard input ('-') is for one input and one output, not "
                  "--out-dir");
        }
        // In a batch, output stays empty, because each output's name comes from outDir and its
        // input.
        s.inputs = raw.files;
    } else {
        // Without --out-dir, exactly two words are accepted. None or one gives the first message,
        // three or more the second, which points to the batch form. The indexing below relies on
        // this check.
        Check(raw.files.size() == 2,
              raw.files.size() < 2
                  ? "an input and an output file are needed (or --out-dir DIR with inputs)"
                  : "more than two files: use --out-dir DIR to render several inputs");
        s.inputs = {raw.files[0]};
        s.output = raw.files[1];
        // Tests whether the option was given, not its value, so even -j 1 is refused for a single
        // render.
        Check(!raw.Has("jobs"), "-j renders several files at once and needs --out-dir");
    }

    // Assigning through a reference to the ChainSettings part replaces that part alone. Assigned
    // this way, the paths, inputs and flags already set in s survive. The parser also receives
    // line.notes, which by now holds the notes from collecting the words.
    ChainSettings& chain = s;
    chain = ParseChainSettings(raw, line.notes);
    // From here on, an option that was not given leaves its field untouched. That matters for bits
    // and channels, whose defaults depend on the input, which has not been read yet.
    if (raw.Has("bits")) s.bits = ParseChoice("--bits", raw.Value("bits"), {8, 16});
    if (raw.Has("channels")) s.channels = ParseChoice("--channels", raw.Value("channels"), {1, 2});
    if (raw.Has("start")) s.start = ParseTime("--start", raw.Value("start"));
    if (raw.Has("duration")) {
        s.duration = ParseTime("--duration", raw.Value("duration"));
        // A time is held either in frames or in seconds, and inFrames says which one counts, so
        // only that one is tested: 0f fails on its frames, while 250ms passes as 0.25 seconds.
        // --start has no such check, because starting at 0 is valid.
        Check(
            s.duration->inFrames ? s.duration->frames > 0 : s.duration->seconds > 0.0,
            "--duration: cannot use '" + raw.Value("duration") + "': expected a duration above 0");
    }
    if (raw.Has("format")) {
        s.format = FormatByName(raw.Value("format"));
        // An unknown name leaves the optional empty, and the message then lists the names that
        // would have worked.
        Check(s.format.has_value(),
              "--format: cannot use '" + raw.Value("format") + "': expected " + FormatNames());
    }
    // Uses the name as typed, so a message about the value says -j to someone who wrote -j and
    // --jobs to someone who wrote that.
    if (raw.Has("jobs")) s.jobs = ParseCount(raw.spelled.at("jobs"), raw.Value("jobs"));
    return line;
}

}  // namespace

// Failures leave as a ToolError carrying the usage status, so the caller needs no separate error
// result. argv is read from index 1.
CommandLine ParseCommandLine(int argc, char** argv) {
    return Convert(CollectOptions(argc, argv, kOptions));
}

// HostVersion ends without a newline, so it is added here.
std::string VersionText() { return HostVersion("aswf-render") + "\n"; }

std::string HelpText() {
    // The raw literals are printed exactly as they stand, indentation and blank lines included.
    // Three pieces are inserted between them: InterruptHelp, which may be empty, SoundFilesHelp
    // and ChainHelp. Each has to bring its own line breaks to fit the text around it. The chain's
    // options are described by ChainHelp, the renderer's own here.
    return R"(NAME
    aswf-render - render sound files through the aswf library

SYNOPSIS
    aswf-render IN OUT [OPTIONS]
    aswf-render --out-dir DIR [-j N] IN... [OPTIONS]
    aswf-render --demo DIR

DESCRIPTION
    Reads IN, renders it through the library's chain - vocal cancel or
    extract, channel matrix, tempo, pitch, ten-band equaliser, volume - and
    writes OUT as 8- or 16-bit PCM.

    The library reads plain WAVE files of integer PCM (8, 16, 24 or 32 bits)
    or float (32 or 64 bits) itself. Anything else that libsndfile reads -
    WAVE_FORMAT_EXTENSIBLE (sox's and ffmpeg's 24- and 32-bit files), RF64,
    WAVE written to a pipe, FLAC, AIFF, AIFF-C, W64, CAF, Ogg Vorbis and
    Opus, MP3, ADPCM; THIS BUILD below lists them - is first decoded once
    into a temporary plain WAVE file beside OUT, with every sample
    unchanged, and removed afterwards. It reads only mono and stereo
    inputs: mix others down first, e.g. with sox IN.wav -c 2 OUT.wav. IN
    may be '-' for standard input.

    OUT's extension chooses its format: .wav, .flac, .aiff or .aif, .w64,
    .caf, .mp3 (no extension: WAVE); --format overrides it. Every format but
    MP3 holds the library's codes losslessly. OUT may be '-' for standard
    output (WAVE, into a pipe or a file, not a terminal), e.g.
        aswf-render in.wav - --tempo 1.1 | sox -t wav - out.ogg

    The file is rendered in fixed-size requests, so memory does not grow with
    its length. The output is written under a temporary name beside OUT and
    renamed when complete: a failed or interrupted render (Ctrl-C, SIGTERM)
    leaves no OUT behind and removes every temporary. An existing OUT is
    replaced, but never when it is the input itself (under any name: links
    are recognised).

    Tempo and key are independent: a file of D seconds renders in D / TEMPO
    seconds at any pitch. After a render that could clip (vocal stage,
    equaliser, a volume or matrix gains above 1, a key change by the
    high-quality engine), the samples at full scale are counted: "clipped N
    samples".

)" + InterruptHelp() +
           SoundFilesHelp() + R"(OPTIONS
)" + ChainHelp() +
           R"(
  Output
    --format F        wav, flac, aiff, w64, caf or mp3, whatever OUT's
                      extension. In a batch, outputs take the format's
                      extension; without --format, an input whose extension
                      names no format written here (.ogg, say) is written
                      as WAVE, with a note.
    --bits 8|16       Output sample size. Default 8 for 8-bit inputs, else 16.
    --channels 1|2    Output channel count. Default the input's. A stereo
                      input written as mono is mixed to mono unless --mix is
                      given (then the mix's left output is written); a mono
                      input written as stereo has the signal on both sides.
    --start TIME      Where to start in the input: seconds (1.5, 1.5s,
                      250ms, 1:30, 1:02:03.5) or frames (44100f). Default 0.
    --duration TIME   How much of the input to render, same units. Default
                      to the end. The output lasts DURATION / TEMPO.

  Report
    --report PAGE     After the render, write PAGE (HTML, self-contained: no
                      script, no network) with what each setting in force did,
                      measured from the written output against the input:
                      waveforms with any clipping marked, long-term spectra,
                      the equaliser's rendered response, the vocal stage's
                      attenuation of mid and sides per third-octave band and
                      pictures of the centre before and after, the measured
                      key change (to a cent on a steady tone) and tempo, and a
                      player for the input and one for the output, linked
                      beside the page. The output itself is never changed.
                      Outputs in other formats are read back through
                      libsndfile; standard output gets no page.
    --report-dir DIR  The same for every output, as DIR/OUTPUT-NAME.html, and
                      DIR/index.html linking them.

  Batch and display
    --out-dir DIR     Render every input to DIR/NAME, NAME being the input's
                      file name. Inputs of one name (as the file system
                      compares names: without case on Windows) are written
                      as NAME-2.wav, NAME-3.wav, ..., with a note. An input
                      that fails fails alone; a summary line ends the
                      batch, naming the inputs that failed.
    -j, --jobs N      Render up to N files at once, one library handle each.
                      Default 1. Only with --out-dir.
    -q, --quiet       No progress bar, notes or warnings; errors only.
    -v, --verbose     Print each input's format and the settings in force,
                      the engine included.
    --demo DIR        Write a generated demo mix to DIR and render from it a
                      karaoke version, a key change, a tempo change, an
                      equaliser preset, a FLAC file and a render of a 24-bit
                      WAVE_FORMAT_EXTENSIBLE file, printing what was
                      measured in each, with a report page for each and
                      DIR/index.html, and the command that makes each.
                      Files already in DIR under the names it writes are
                      never replaced: the demo is then refused.
    -h, --help        This page.
    -V, --version     The renderer's and the library's versions.

    A progress bar with elapsed and remaining time and the rate is drawn on
    standard error when it is a terminal; nothing is drawn otherwise.
    Messages go to standard error too. Of an option given twice the last
    counts (--eq adds bands). Option names are case-sensitive; mode, mix,
    preset and format names are not. '--' ends the options: every word
    after it is a file name, even one that starts with '-'. The forms of
    soundstretch (-tempo=N and -rate=N in percent, -pitch=N) and of
    rubberband (-T tempo, -t and --time the time ratio, -p semitones,
    -f frequency ratio) are read as the options here, with a note of each.

EXIT STATUS
    0    success
    1    internal error (out of memory)
    2    bad command line: unknown option, unusable value or one out of
         range (pitch included), an output format that cannot be written,
         --start past the end of the input; nothing is rendered
    3    an input cannot be opened, or was cut short while it rendered
    4    an input is not a usable sound file (the message says why)
    5    the library refused a setting
    6    an output cannot be created, written or renamed into place
    7    an output would overwrite its input
    8    the rendered length cannot be written: too long for a WAVE file
         (4 GiB) or the library's positions, or shorter than one frame
    In a batch, the status is that of the first failed input in command-line
    order; the other inputs are still rendered. On SIGINT or SIGTERM the
    temporaries are removed and the tool ends by that signal (a shell reports
    130 or 143).

EXAMPLES
    Karaoke version:
        aswf-render song.wav karaoke.wav --vocal cancel
    Two semitones down, tempo unchanged, as FLAC:
        aswf-render song.flac lower.flac --pitch -2
    Ten percent faster, same key, 8-bit mono:
        aswf-render song.wav fast.wav --tempo +10% --bits 8 --channels 1
    Thirty seconds from 1:00, 3 dB quieter:
        aswf-render song.wav clip.wav --start 1:00 --duration 30 --volume -3dB
    Through a pipe:
        sox song.flac -t wav - | aswf-render - - --tempo 0.9 | sox -t wav - slow.ogg
    A folder of files, four at a time:
        aswf-render --out-dir slow -j 4 --tempo 0.8 *.wav
    The exact engine, code for code as the library's header describes it:
        aswf-render song.wav exact.wav --pitch -2 --quality exact
    The demo:
        aswf-render --demo demo-out
)";
}

}  // namespace aswf_render
