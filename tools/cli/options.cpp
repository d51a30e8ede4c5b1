#include "cli/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <numbers>

#include "aswf.h"
#include "cli/exit_codes.h"
#include "cli/foreign_options.h"
#include "cli/interrupt.h"
#include "cli/text.h"
#include "io/sound_files.h"

#ifndef ASWF_RENDER_VERSION
#define ASWF_RENDER_VERSION "unknown"
#endif

namespace aswf_render {

namespace {

// Every option of the command line. Values are kept as words until all
// are read: the last of a repeated option counts, and the unit parsers
// then give every message about a value in the tool's own terms.
struct OptionEntry {
    const char* name;   // "--tempo"
    const char* alias;  // "--semitones" for --pitch, "-j" for --jobs, or nullptr
    bool takesValue;
    const char* slot;  // options sharing a slot are one option
};

constexpr OptionEntry kOptions[] = {
    {"--out-dir", nullptr, true, "out-dir"},
    {"--demo", nullptr, true, "demo"},
    {"--jobs", "-j", true, "jobs"},
    {"--tempo", nullptr, true, "tempo"},
    {"--pitch", "--semitones", true, "semitones"},
    {"--cents", nullptr, true, "cents"},
    {"--frequency", nullptr, true, "frequency"},
    {"--vocal", nullptr, true, "vocal"},
    {"--band", nullptr, true, "band"},
    {"--phase-limit", nullptr, true, "phase-limit"},
    {"--mix", nullptr, true, "mix"},
    {"--eq", nullptr, true, "eq"},
    {"--volume", nullptr, true, "volume"},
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

struct RawOptions {
    std::vector<std::string> files;
    std::map<std::string, std::string> values;   // slot -> the last value given
    std::map<std::string, std::string> spelled;  // slot -> the name as written
    std::vector<std::string> eq;
    std::vector<std::string> notes;  // how another tool's forms were read
    bool Has(const std::string& slot) const { return values.count(slot) != 0; }
    const std::string& Value(const std::string& slot) const { return values.at(slot); }
};

void Check(bool ok, const std::string& message) {
    if (!ok) throw ToolError(kExitUsage, message);
}

size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

[[noreturn]] void Unknown(const std::string& name) {
    std::string best;
    size_t bestDistance = 3;  // farther than two edits is no typo
    for (const OptionEntry& entry : kOptions) {
        for (const char* candidate : {entry.name, entry.alias}) {
            if (candidate == nullptr || std::string_view(candidate).size() < 3) continue;
            const size_t distance = EditDistance(name, candidate);
            const bool prefix = std::string_view(candidate).starts_with(name) && name.size() > 3;
            if (distance < bestDistance || (prefix && best.empty())) {
                best = candidate;
                bestDistance = prefix ? 0 : distance;
            }
        }
    }
    throw ToolError(kExitUsage, "unknown option " + name +
                                    (best.empty() ? "" : "; did you mean " + best + "?"));
}

const OptionEntry* Find(std::string_view name) {
    for (const OptionEntry& entry : kOptions) {
        if (name == entry.name || (entry.alias != nullptr && name == entry.alias)) return &entry;
    }
    return nullptr;
}

RawOptions Collect(int argc, char** argv) {
    RawOptions raw;
    bool filesOnly = false;
    // The words still to read; another tool's form is replaced by this
    // tool's words for it.
    std::deque<std::string> words(argv + 1, argv + argc);
    while (!words.empty()) {
        const std::string arg = words.front();
        words.pop_front();
        if (filesOnly || arg == "-" || arg.empty() || arg[0] != '-') {
            raw.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        const auto foreign =
            ReadForeignOption(arg, words.empty() ? nullptr : words.front().c_str());
        if (foreign) {
            if (foreign->consumed == 2) words.pop_front();
            words.insert(words.begin(), foreign->words.begin(), foreign->words.end());
            raw.notes.push_back(foreign->note);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (arg.starts_with("--")) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
            }
        } else if (arg.size() > 2) {
            // -j4, and -qv for the flags
            const OptionEntry* first = Find(arg.substr(0, 2));
            if (first != nullptr && first->takesValue) {
                name = arg.substr(0, 2);
                value = arg.substr(2);
            } else if (first != nullptr) {
                for (size_t k = 1; k < arg.size(); ++k) {
                    const OptionEntry* flag = Find(std::string("-") + arg[k]);
                    if (flag == nullptr || flag->takesValue) Unknown(arg);
                    raw.values[flag->slot] = "1";
                    raw.spelled[flag->slot] = flag->name;
                }
                continue;
            }
        }
        const OptionEntry* option = Find(name);
        if (option == nullptr) Unknown(name);
        if (!option->takesValue) {
            Check(!value, name + " takes no value");
            raw.values[option->slot] = "1";
        } else {
            if (!value) {
                // The next word is the value, whatever it looks like:
                // --semitones -2 is a key change, not an option.
                Check(!words.empty(), name + " needs a value");
                value = words.front();
                words.pop_front();
            }
            Check(!value->empty(), name + " needs a value");
            if (std::string_view(option->slot) == "eq") {
                raw.eq.push_back(*value);
            } else {
                raw.values[option->slot] = *value;
            }
        }
        raw.spelled[option->slot] = name;
    }
    return raw;
}

std::string Words(double times) {
    static const char* const kNames[] = {
        "",         "",        "two",     "three",     "four",     "five",     "six",
        "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
        "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
    if (times == std::floor(times) && times >= 2.0 && times <= 20.0) {
        return kNames[static_cast<int>(times)];
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", times);
    return text;
}

// A tempo far from 1 is often a percentage written without its sign.
std::optional<std::string> TempoNote(const std::string& text, double tempo) {
    const bool bare = text.find_first_of("%xX") == std::string::npos;
    if (tempo > 4.0) {
        return "--tempo " + text + " renders " + Words(tempo) + " times faster" +
               (bare && tempo <= 100.0 ? "; for +" + text + "% write +" + text + "%"
                                       : std::string());
    }
    if (tempo < 0.25) {
        return "--tempo " + text + " renders " + Words(1.0 / tempo) +
               " times slower: the output lasts " + Words(1.0 / tempo) + " times as long";
    }
    return std::nullopt;
}

CommandLine Convert(const RawOptions& raw) {
    CommandLine line;
    line.notes = raw.notes;
    line.help = raw.Has("help");
    line.version = raw.Has("version");
    if (line.help || line.version) return line;
    Settings& s = line.settings;
    const auto get = [&](const char* slot) -> std::string {
        return raw.Has(slot) ? raw.Value(slot) : std::string();
    };
    s.outDir = get("out-dir");
    s.demoDir = get("demo");
    s.quiet = raw.Has("quiet");
    s.verbose = raw.Has("verbose");
    Check(!(s.quiet && s.verbose), "--quiet and --verbose cannot be used together");
    if (!s.demoDir.empty()) {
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
        s.inputs = {raw.files[0]};
        s.output = raw.files[1];
        Check(!raw.Has("jobs"), "-j renders several files at once and needs --out-dir");
    }

    if (raw.Has("tempo")) {
        s.tempo = ParseRatio("--tempo", raw.Value("tempo"));
        if (auto note = TempoNote(raw.Value("tempo"), s.tempo)) line.notes.push_back(*note);
    }
    // Semitones and cents add; a frequency ratio multiplies.
    double semitones = 0.0;
    if (raw.Has("semitones"))
        semitones = ParseSemitones(raw.spelled.at("semitones"), raw.Value("semitones"));
    if (raw.Has("cents")) semitones += ParseCents("--cents", raw.Value("cents")) / 100.0;
    s.pitch = std::exp2(semitones / 12.0);
    if (raw.Has("frequency")) s.pitch *= ParseRatio("--frequency", raw.Value("frequency"));
    Check(s.pitch >= 0.25 && s.pitch <= 4.0,
          "pitch out of range: ratio " + RatioWithSemitones(s.pitch) +
              "; the library shifts by ratios from 0.25 to 4, that is -24 to +24 semitones");

    if (raw.Has("vocal")) {
        const std::string mode = Lower(raw.Value("vocal"));
        if (mode == "cancel") {
            s.vocalMode = 1;
        } else if (mode == "extract") {
            s.vocalMode = 2;
        } else {
            Check(mode == "off", "--vocal: cannot use '" + raw.Value("vocal") +
                                     "': expected cancel, extract or off");
        }
    }
    Check(s.vocalMode != 0 || (!raw.Has("band") && !raw.Has("phase-limit")),
          "--band and --phase-limit only apply with --vocal cancel or --vocal extract");
    if (raw.Has("band")) {
        const Band band = ParseBand("--band", raw.Value("band"));
        s.vocalLowHz = band.lowHz;
        s.vocalHighHz = band.highHz;
    }
    if (raw.Has("phase-limit")) {
        s.phaseLimitRadians =
            ParseDegrees("--phase-limit", raw.Value("phase-limit")) * std::numbers::pi / 180.0;
    }

    if (raw.Has("mix")) s.mix = ParseMix("--mix", raw.Value("mix"));
    for (const std::string& text : raw.eq) {
        const std::vector<EqBand> bands = ParseEq("--eq", text);
        s.eq.insert(s.eq.end(), bands.begin(), bands.end());
    }
    Check(s.eq.size() <= static_cast<size_t>(kEqBands), "--eq: " + std::to_string(s.eq.size()) +
                                                            " bands given, the equaliser has " +
                                                            std::to_string(kEqBands));

    if (raw.Has("volume")) s.volume = ParseGain("--volume", raw.Value("volume"));
    if (raw.Has("bits")) s.bits = ParseChoice("--bits", raw.Value("bits"), {8, 16});
    if (raw.Has("channels")) s.channels = ParseChoice("--channels", raw.Value("channels"), {1, 2});
    if (raw.Has("start")) s.start = ParseTime("--start", raw.Value("start"));
    if (raw.Has("duration")) {
        s.duration = ParseTime("--duration", raw.Value("duration"));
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

CommandLine ParseCommandLine(int argc, char** argv) { return Convert(Collect(argc, argv)); }

std::string VersionText() {
    // The semantic version is the header's, the one this tool was built
    // against; GetVersion answers the loaded library's interface value.
    char library[96];
    std::snprintf(library, sizeof library, "aswf library %d.%d.%d (interface %d)",
                  ASWF_VERSION_MAJOR, ASWF_VERSION_MINOR, ASWF_VERSION_PATCH,
                  static_cast<int>(GetVersion()));
    std::string text = std::string("aswf-render " ASWF_RENDER_VERSION ", ") + library;
    const std::string sndfile = SoundFilesVersion();
    text += sndfile.empty() ? ", without libsndfile (plain WAVE only)" : ", " + sndfile;
    return text + "\n";
}

std::string HelpText() {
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
    seconds at any pitch.

)" + InterruptHelp() +
           SoundFilesHelp() + R"(OPTIONS
  Tempo and key
    --tempo T         Tempo over the file's. A ratio (1.25, 0.8x), a
                      percentage (80% is 0.8) or a signed change (+25% is
                      1.25, -20% is 0.8). Default 1. --tempo 10 is ten
                      times faster: a tempo above 4 or below 0.25 prints a
                      note saying so.
    --pitch N         Key change in semitones (-3, +2.5). Also --semitones.
    --cents N         Key change in cents, added to --pitch (-50, +25).
    --frequency R     Key change as a frequency ratio (1.5, 0.8x, +50%),
                      multiplied with the above. The key change in all is
                      0.25 to 4, that is -24 to +24 semitones.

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
    --eq BAND         A peaking band F:GAIN[:Q] or F:GAIN:BWoct, or a
                      preset: bass, treble, vocal, loudness, telephone. Up
                      to ten bands in all; presets count their bands. Q is
                      the library's own, default 8, and its width grows
                      with the gain; a bandwidth in octaves is measured
                      between the frequencies of half the gain in dB, at
                      any gain. Measured at 44.1 kHz:
                        1000:+6dB:8     +3 dB at 708 and 1411 Hz
                        1000:+6dB:1oct  +3 dB at 707 and 1414 Hz
                      Bands at or above half the sample rate are off.
    --volume V        Master gain: a ratio (0.5) or decibels (-3dB, +6dB).
                      Samples beyond full scale are clipped and counted
                      ("clipped N samples"); a lower volume avoids it, as
                      does a cut in place of an equaliser boost.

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
    -v, --verbose     Print each input's format and the settings in force.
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
    The demo:
        aswf-render --demo demo-out
)";
}

}  // namespace aswf_render
