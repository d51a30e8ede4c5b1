/*
 * Turns argv into settings in two passes: CLI11 fills RawOptions with unconverted text, then
 * Convert checks which options go together and parses each value. An empty string stands for an
 * option that was not given, and its setting then keeps its default. The first problem in either
 * pass is thrown as ToolError(kExitUsage), so the caller handles one kind of error. A request for
 * help skips the second pass. HelpText is a fixed text that repeats the limits and defaults in
 * words, so a change to an option has to be made there as well.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <numbers>

#include "exit_codes.h"

namespace aswf_render {

namespace {

// CLI11 collects the words; the unit parsers turn them into numbers, so
// every message about a value is in the tool's own terms.
struct RawOptions {
    // The words without an option, in command-line order. Convert decides what they are: all
    // inputs with --out-dir, otherwise one input and one output.
    std::vector<std::string> files;
    std::string outDir, demoDir;
    // semitones and pitch are two ways to give the same setting, and both end up in
    // Settings::pitch.
    std::string tempo, semitones, pitch;
    std::string vocal, band, phaseLimit;
    std::string mix;
    // One element for each --eq; a single element may stand for several bands.
    std::vector<std::string> eq;
    std::string volume, bits, channels, start, duration, jobs;
    bool quiet = false, verbose = false, help = false;
    std::string report, reportDir;
};

// The message is built by the caller even when ok is true, so its expression must be valid to
// evaluate in both cases.
void Check(bool ok, const std::string& message) {
    if (!ok) throw ToolError(kExitUsage, message);
}

// Checks the mode and the files first, then the values one by one; this order decides which
// message a command line with several mistakes gets.
Settings Convert(const RawOptions& raw) {
    Settings s;
    s.outDir = raw.outDir;
    s.demoDir = raw.demoDir;
    s.quiet = raw.quiet;
    s.verbose = raw.verbose;
    s.reportPath = raw.report;
    s.reportDir = raw.reportDir;
    // With several outputs, every report would be written to the same page.
    Check(raw.report.empty() || raw.outDir.empty(),
          "--report names the page of one render: use --report-dir DIR with --out-dir");
    if (!raw.demoDir.empty()) {
        // The joined text is empty only if every part is, which tests them all at once. -j, -q and
        // -v are left out and so are accepted with --demo. A new option that --demo should refuse
        // must be added here.
        const bool settingsGiven =
            !(raw.tempo + raw.semitones + raw.pitch + raw.vocal + raw.band + raw.phaseLimit +
              raw.mix + raw.volume + raw.bits + raw.channels + raw.start + raw.duration)
                 .empty() ||
            !raw.eq.empty() || !raw.outDir.empty() || !(raw.report + raw.reportDir).empty();
        Check(raw.files.empty() && !settingsGiven,
              "--demo renders its own files with its own settings and takes no others");
    } else if (!raw.outDir.empty()) {
        Check(!raw.files.empty(), "--out-dir needs at least one input file");
        // The output stays empty here; PlanJobs derives one for each input from the folder and the
        // file name.
        s.inputs = raw.files;
    } else {
        // The usual way to reach the second message is a shell pattern such as *.wav without
        // --out-dir.
        Check(raw.files.size() == 2,
              raw.files.size() < 2
                  ? "an input and an output file are needed (or --out-dir DIR with inputs)"
                  : "more than two files: use --out-dir DIR to render several inputs");
        s.inputs = {raw.files[0]};
        s.output = raw.files[1];
    }

    // From here on each value is parsed only when given. The option's name is passed along so that
    // a parser's message can mention it.
    if (!raw.tempo.empty()) s.tempo = ParseRatio("--tempo", raw.tempo);
    if (!raw.semitones.empty()) s.pitch = ParseSemitones("--semitones", raw.semitones);
    // Writes the same field as the line above. The two options exclude each other in
    // ParseCommandLine; without that, --pitch would silently win by coming second.
    if (!raw.pitch.empty()) s.pitch = ParseRatio("--pitch", raw.pitch);

    if (!raw.vocal.empty()) {
        if (raw.vocal == "cancel") {
            s.vocalMode = 1;
        } else if (raw.vocal == "extract") {
            s.vocalMode = 2;
        } else {
            // "off" changes nothing and is accepted so that the default can be written out. Any
            // other word ends here with the list of valid ones.
            Check(raw.vocal == "off",
                  "--vocal: cannot use '" + raw.vocal + "': expected cancel, extract or off");
        }
    }
    // Refused rather than ignored, also after an explicit --vocal off, so that nobody believes a
    // band is in force when the vocal stage is not. It has to follow the parsing of the mode.
    Check(s.vocalMode != 0 || (raw.band.empty() && raw.phaseLimit.empty()),
          "--band and --phase-limit only apply with --vocal cancel or --vocal extract");
    if (!raw.band.empty()) {
        const Band band = ParseBand("--band", raw.band);
        // Both edges come from one LO:HI text, so one is never set without the other.
        s.vocalLowHz = band.lowHz;
        s.vocalHighHz = band.highHz;
    }
    if (!raw.phaseLimit.empty()) {
        // The command line takes degrees, the setting holds radians: 20 degrees become 20 * pi /
        // 180, about 0.349.
        s.phaseLimitRadians =
            ParseDegrees("--phase-limit", raw.phaseLimit) * std::numbers::pi / 180.0;
    }

    if (!raw.mix.empty()) s.mix = ParseMix("--mix", raw.mix);
    for (const std::string& text : raw.eq) {
        const std::vector<EqBand> bands = ParseEq("--eq", text);
        // Bands are appended in command-line order, so presets and single bands can be combined.
        s.eq.insert(s.eq.end(), bands.begin(), bands.end());
    }
    // Counted after all --eq texts are expanded, since the number of options says little: one
    // giving 6 bands and one giving 5 are two options but 11 bands, over the limit of ten. The
    // message can then state the full total.
    Check(s.eq.size() <= static_cast<size_t>(kEqBands), "--eq: " + std::to_string(s.eq.size()) +
                                                            " bands given, the equaliser has " +
                                                            std::to_string(kEqBands));

    if (!raw.volume.empty()) s.volume = ParseGain("--volume", raw.volume);
    // When absent, nothing is set here: the default depends on the input's own sample size, and no
    // input has been opened yet. The same goes for the channel count below.
    if (!raw.bits.empty()) s.bits = ParseChoice("--bits", raw.bits, {8, 16});
    if (!raw.channels.empty()) s.channels = ParseChoice("--channels", raw.channels, {1, 2});
    if (!raw.start.empty()) s.start = ParseTime("--start", raw.start);
    if (!raw.duration.empty()) {
        s.duration = ParseTime("--duration", raw.duration);
        // The unit decides which field holds the value: 44100f is in frames, 1.5 in seconds. Zero
        // is refused here and not in ParseTime, because --start goes through the same parser and 0
        // is a valid start.
        Check(s.duration->inFrames ? s.duration->frames > 0 : s.duration->seconds > 0.0,
              "--duration: cannot use '" + raw.duration + "': expected a duration above 0");
    }
    if (!raw.jobs.empty()) s.jobs = ParseCount("-j", raw.jobs);
    return s;
}

}  // namespace

// Throws ToolError(kExitUsage) for anything CLI11 or Convert refuses. Options are bound to the
// fields of raw by reference, so raw has to outlive the call to parse.
CommandLine ParseCommandLine(int argc, char** argv) {
    RawOptions raw;
    CLI::App app{"aswf-render"};
    // Removes CLI11's built-in help flag. It would report help by throwing a ParseError, which the
    // handler below turns into a usage error, and its names would clash with the flag added next.
    app.set_help_flag();
    app.add_flag("-h,--help", raw.help);
    // A name without dashes makes this the positional argument. Any number of words is taken,
    // because how many are right depends on the mode, which Convert judges.
    app.add_option("files", raw.files);
    app.add_option("--out-dir", raw.outDir);
    app.add_option("--demo", raw.demoDir);
    app.add_option("-j,--jobs", raw.jobs);
    app.add_option("--tempo", raw.tempo);
    // The pointer is kept only to declare the conflict on the next line; CLI11 then refuses a
    // command line that has both.
    auto* semitones = app.add_option("--semitones", raw.semitones);
    app.add_option("--pitch", raw.pitch)->excludes(semitones);
    app.add_option("--vocal", raw.vocal);
    app.add_option("--band", raw.band);
    app.add_option("--phase-limit", raw.phaseLimit);
    app.add_option("--mix", raw.mix);
    // An option bound to a vector would go on taking the words after it. With exactly one value
    // each time, "--eq bass IN.wav OUT.wav" leaves both file names alone, and TakeAll collects the
    // values when --eq is repeated.
    app.add_option("--eq", raw.eq)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--volume", raw.volume);
    app.add_option("--bits", raw.bits);
    app.add_option("--channels", raw.channels);
    app.add_option("--start", raw.start);
    app.add_option("--duration", raw.duration);
    app.add_option("--report", raw.report);
    app.add_option("--report-dir", raw.reportDir);
    // As with the key change, the pair is declared as a conflict, so Settings never has both quiet
    // and verbose set.
    auto* quiet = app.add_flag("-q,--quiet", raw.quiet);
    app.add_flag("-v,--verbose", raw.verbose)->excludes(quiet);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Keeps CLI11's types inside this function; its wording is passed on unchanged.
        throw ToolError(kExitUsage, error.what());
    }
    CommandLine line;
    line.help = raw.help;
    // Help must work without any files, which Convert would refuse. The settings then keep their
    // defaults, and Run returns before it uses them.
    if (!line.help) line.settings = Convert(raw);
    return line;
}

// A raw string, printed exactly as it stands, so line breaks and indentation count. The text
// starts right after the opening parenthesis to avoid an empty first line, and it must not contain
// a closing parenthesis followed directly by a double quote, which would end it early.
std::string HelpText() {
    return R"(NAME
    aswf-render - render WAVE files through the aswf library

SYNOPSIS
    aswf-render IN.wav OUT.wav [OPTIONS]
    aswf-render --out-dir DIR [-j N] IN.wav... [OPTIONS]
    aswf-render --demo DIR

DESCRIPTION
    Reads IN.wav (integer PCM of 8, 16, 24 or 32 bits or float of 32 or 64
    bits, mono or stereo), renders it through the library's chain - vocal
    cancel or extract, channel matrix, tempo, pitch, ten-band equaliser,
    volume - and writes OUT.wav as 8- or 16-bit PCM.

    The file is rendered in fixed-size requests, so memory does not grow with
    its length. The output is written under a temporary name beside OUT.wav
    and renamed when complete: a failed or interrupted render (Ctrl-C,
    SIGTERM) leaves no OUT.wav behind and removes the temporary. An existing
    OUT.wav is replaced, but never when it is the input itself (under any
    name: links are recognised).

    Tempo and key are independent: a file of D seconds renders in D / TEMPO
    seconds at any pitch.

OPTIONS
  Tempo and key
    --tempo T         Tempo over the file's. A ratio (1.25, 0.8x), a
                      percentage (80% is 0.8) or a signed change (+25% is
                      1.25, -20% is 0.8). Default 1.
    --semitones N     Key change in semitones (-3, +2.5); -24 to +24.
    --pitch R         Key change as a ratio (1.5, or +50%); 0.25 to 4. Not
                      with --semitones.

  Vocal
    --vocal MODE      cancel (remove what is panned to the centre, for
                      karaoke), extract (keep only the centre) or off.
                      Stereo inputs only; a mono input passes unchanged.
    --band LO:HI      Frequency band the vocal stage works in, Hz
                      (150:14000, 100:8k). Default 150:14000.
    --phase-limit D   Largest left-right phase difference, degrees, that
                      still counts as centre. Default 20.

  Mixing, equaliser, volume
    --mix MIX         Channel matrix: swap, mono, left (left on both
                      channels), right, stereo, or four gains LL,LR,RL,RR
                      (left out = LL*L + RL*R, right out = LR*L + RR*R).
    --eq BAND         A peaking band F:GAIN[:Q], e.g. 1000:+3dB:8, or a
                      preset: bass, treble, vocal, loudness, telephone. May
                      be given up to ten bands in all; presets count their
                      bands. Q is the library's: Q 8 is about an octave wide
                      at half the gain, Q 4 about two octaves; default 8.
                      Bands at or above half the sample rate are off.
    --volume V        Master gain: a ratio (0.5) or decibels (-3dB, +6dB).

  Output
    --bits 8|16       Output sample size. Default 8 for 8-bit inputs, else 16.
    --channels 1|2    Output channel count. Default the input's. A stereo
                      input written as mono is mixed to mono unless --mix is
                      given (then the mix's left output is written); a mono
                      input written as stereo has the signal on both sides.
    --start TIME      Where to start in the input: seconds (1.5, 1.5s,
                      250ms, 1:30) or frames (44100f). Default 0.
    --duration TIME   How much of the input to render, same units. Default
                      to the end. The output lasts DURATION / TEMPO.

  Report
    --report PAGE     After the render, write PAGE (HTML, self-contained: no
                      script, no network) with what each setting in force did,
                      measured from the written output against the input:
                      waveforms, long-term spectra, the equaliser's rendered
                      response, the vocal stage's attenuation of mid and sides
                      per third-octave band, the measured key change and
                      tempo. The output itself is never changed.
    --report-dir DIR  The same for every output, as DIR/OUTPUT-NAME.html, and
                      DIR/index.html linking them.

  Batch and display
    --out-dir DIR     Render every input to DIR/NAME, NAME being the input's
                      file name. Inputs must have distinct names.
    -j, --jobs N      Render up to N files at once, one library handle each.
                      Default 1.
    -q, --quiet       No progress bar, no warnings; errors only.
    -v, --verbose     Print each input's format and the settings in force.
    --demo DIR        Write a generated demo mix to DIR and render from it a
                      karaoke version, a key change, a tempo change and an
                      equaliser preset, printing what was measured in each,
                      with a report page for each and DIR/index.html.
    -h, --help        This page.

    A progress bar with elapsed time and rate is drawn on standard error
    when it is a terminal; nothing is drawn otherwise. Values starting with
    '-' may also be written --option=VALUE.

EXIT STATUS
    0    success
    1    internal error (out of memory)
    2    bad command line: unknown option, unusable value, --start past the
         end of the input, conflicting outputs in a batch
    3    an input cannot be opened
    4    an input is not a usable WAVE file
    5    the library refused a setting (pitch ratio out of range)
    6    an output cannot be created, written or renamed into place
    7    an output would overwrite its input
    8    the rendered file would be too long for a WAVE file (4 GiB)
    In a batch, the status is that of the first failed input in command-line
    order; the other inputs are still rendered. On SIGINT or SIGTERM the
    temporaries are removed and the tool ends by that signal (a shell reports
    130 or 143).

EXAMPLES
    Karaoke version:
        aswf-render song.wav karaoke.wav --vocal cancel
    Two semitones down, tempo unchanged:
        aswf-render song.wav lower.wav --semitones=-2
    Ten percent faster, same key, 8-bit mono:
        aswf-render song.wav fast.wav --tempo +10% --bits 8 --channels 1
    Thirty seconds from 1:00, 3 dB quieter:
        aswf-render song.wav clip.wav --start 1:00 --duration 30 --volume=-3dB
    A folder of files, four at a time:
        aswf-render --out-dir slow -j 4 --tempo 0.8 *.wav
    The demo:
        aswf-render --demo demo-out
)";
}

}  // namespace aswf_render
