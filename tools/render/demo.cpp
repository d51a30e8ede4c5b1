/*
 * Synthesizes a short stereo mix, writes it as a 16-bit WAVE file and puts it through the same
 * RenderFile the command line uses, printing for each result the command that repeats it. RunDemo
 * drives it all: names are checked before anything is written, the mix must be on disk before the
 * renders that read it, and the report index comes last because it needs their pages. Files
 * written here are read back, so the durations printed are those of the files. With libsndfile
 * there are further passes through FLAC and 24-bit input. Failures travel as exit codes or as
 * ToolError, which RunDemo turns into a message and a code.
 */
#include "render/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/options.h"
#include "cli/text.h"
#include "io/output.h"
#include "io/platform.h"
#include "io/sound_files.h"
#include "render/render_job.h"
#include "report/report_hook.h"

namespace aswf_render {

namespace {

// RunDemo's description of the mix spells this rate out as text, so the two change together.
constexpr int kRate = 44100;
// Four notes of one second fill this exactly. Made longer, the note index would stay at 3 while
// the time within the note passed 1, where Fade turns negative.
constexpr double kSeconds = 4.0;
constexpr double kPi = std::numbers::pi;

// The instruments sit at frequencies of their own, away from the voice's
// harmonics, so that the pages' spectra show each apart from it.
constexpr double kBassHz = 110.0;    // right: a steady tone
// At 1760 Hz a period of 0.25 s holds 440 whole cycles, so each pluck starts where the sine
// crosses zero.
constexpr double kPluckHz = 1760.0;  // left: a note every kPluckPeriod
constexpr double kPluckPeriod = 0.25;
// This and kTempo appear again as typed options in RunDemo ("--pitch 3", "--tempo +25%"); the
// printed commands repeat the renders only while both agree.
constexpr double kKeySemitones = 3.0;
constexpr double kTempo = 1.25;

// Samples are nominally within -1 to 1, and both channels have the same length: Duration and the
// writers take the frame count from left alone.
struct Signal {
    int sampleRate = kRate;
    std::vector<double> left, right;
};

// A trapezoid: up from 0 over edge, flat at 1, back to 0 over the last edge. With length 1 and
// edge 0.06, t = 0.03 gives 0.5, t = 0.5 gives 1 and t = 0.97 gives 0.5. Outside 0 to length the
// result is negative, so callers keep t inside.
double Fade(double t, double length, double edge) {
    return std::min({1.0, t / edge, (length - t) / edge});
}

// The voice goes equally into both channels, so left minus right leaves only pluck and bass. The
// levels leave headroom: at most about 0.51 on the left (0.25 voice, 0.26 pluck) and 0.45 on the
// right, so ToCode has nothing to clip.
Signal MakeDemoMix() {
    const auto frames = static_cast<size_t>(kSeconds * kRate);
    Signal mix;
    mix.left.resize(frames);
    mix.right.resize(frames);
    // A sung line: four notes with vibrato, each with a soft attack and
    // release, and a few harmonics.
    const double notes[] = {220.0, 246.94, 261.63, 246.94};
    const double harmonics[] = {1.0, 0.5, 0.3, 0.15};
    // The phase is summed frame by frame because the frequency keeps moving: computed as frequency
    // times t, it would jump at each new note and swing ever wider with the vibrato.
    double phase = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Whole seconds pick the note: t = 2.7 is note 2, 0.7 s in. The bound keeps the index
        // inside the four notes.
        const auto note = std::min<size_t>(static_cast<size_t>(t), 3);
        const double noteTime = t - static_cast<double>(note);
        // 2.5 % either way, 5.5 times a second: the 220 Hz note moves between 214.5 and 225.5 Hz.
        const double vibrato = 1.0 + 0.025 * std::sin(2.0 * kPi * 5.5 * t);
        phase += 2.0 * kPi * notes[note] * vibrato / kRate;
        double sample = 0.0;
        // Multiples of the one phase keep the harmonics locked to the fundamental through the
        // vibrato.
        for (int h = 0; h < 4; ++h) sample += harmonics[h] * std::sin((h + 1) * phase);
        // The fade reaches zero at each whole second, so the pitch changes in silence and without
        // a click.
        const double voice = 0.13 * sample * Fade(noteTime, 1.0, 0.06);

        // The decay restarts every period; by then it has fallen to exp(-5), under 1 % of its
        // start, so the restart is smooth.
        const double pluckTime = std::fmod(t, kPluckPeriod);
        const double pluck =
            std::exp(-pluckTime / 0.05) *
            (std::sin(2.0 * kPi * kPluckHz * t) + 0.3 * std::sin(2.0 * kPi * 2.0 * kPluckHz * t));
        const double bass = std::sin(2.0 * kPi * kBassHz * t) * Fade(t, kSeconds, 0.02);
        mix.left[i] = voice + 0.2 * pluck;
        mix.right[i] = voice + 0.2 * bass;
    }
    return mix;
}

// Rounds to the nearest code, halves away from zero, as the cast drops the fraction. The clamp
// comes before the cast because converting a double that does not fit the integer is undefined:
// 1.0 becomes 8388607.5 and is held at 8388607.
int32_t ToCode24(double x) {
    const double v = x > 0.0 ? x * 8388607.0 + 0.5 : x * 8388607.0 - 0.5;
    return static_cast<int32_t>(std::clamp(v, -8388608.0, 8388607.0));
}

// ToCode24's rounding at 16 bits: 0.5 gives 16383.5, plus 0.5, so code 16384; -1.0 gives -32767.
int16_t ToCode(double x) {
    const double v = x > 0.0 ? x * 32767.0 + 0.5 : x * 32767.0 - 0.5;
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// Four bytes a frame, left then right, low byte first whatever the host's byte order. Commit
// follows once all the samples are written.
void WriteMix(const std::string& path, const Signal& mix) {
    WavWriter writer(path, PcmFormat{mix.sampleRate, 2, 16, 1}, mix.left.size() * 4);
    std::vector<unsigned char> bytes(mix.left.size() * 4);
    for (size_t i = 0; i < mix.left.size(); ++i) {
        // Unsigned, so that the shifts below split a negative code into its two's complement
        // bytes: -2 is 0xFFFE, written FE FF.
        const auto l = static_cast<uint16_t>(ToCode(mix.left[i]));
        const auto r = static_cast<uint16_t>(ToCode(mix.right[i]));
        const unsigned char frame[4] = {
            static_cast<unsigned char>(l & 0xFF), static_cast<unsigned char>(l >> 8),
            static_cast<unsigned char>(r & 0xFF), static_cast<unsigned char>(r >> 8)};
        std::memcpy(&bytes[4 * i], frame, 4);
    }
    writer.Write(bytes.data(), bytes.size());
    writer.Commit();
}

// Reads back the canonical 16- or 24-bit stereo files this tool writes (a
// 24-bit input renders at its own depth).
Signal ReadRendered(const std::string& path) {
    // A file that cannot be opened leaves bytes empty, which the length test below refuses.
    std::ifstream in(platform::FsPath(path), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // Little-endian and without a bounds check: the length has to be tested before either reader
    // is called.
    const auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
    };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The length test stands first so that the fixed offsets after it exist. They fit a 44-byte
    // header with the samples straight after it: format tag at 20, channels at 22, bits at 34,
    // data size at 40. The last test keeps the sample loop inside the buffer.
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || u16(20) != 1 ||
        u16(22) != 2 || (u16(34) != 16 && u16(34) != 24) ||
        44 + static_cast<size_t>(u32(40)) > bytes.size()) {
        throw ToolError(kExitInternal, "cannot read back " + path);
    }
    const size_t width = u16(34) / 8;
    // Sign-extended from the sample's top byte, scaled as the library
    // scales codes of that width.
    const auto sample = [&](size_t at) {
        uint32_t word = 0;
        for (size_t k = 0; k < width; ++k) word |= static_cast<uint32_t>(bytes[at + k]) << (8 * k);
        const uint32_t top = 1u << (8 * width - 1);
        // Flipping the sign bit and subtracting it extends the sign at either width. In 16 bits
        // 0xFFFF becomes 0x7FFF, and 32767 - 32768 is -1; 0x8000 becomes 0 - 32768.
        const double value =
            static_cast<double>(static_cast<int32_t>(word ^ top) - static_cast<int32_t>(top));
        // The divisor is the largest positive code, 32767 or 8388607, the factor ToCode and
        // ToCode24 multiply by; the lowest code therefore lands just below -1.
        return value / static_cast<double>(top - 1);
    };
    Signal signal;
    signal.sampleRate = static_cast<int>(u32(24));
    // A frame is two samples: 705600 bytes of 16-bit data make 176400 frames. A part of a frame at
    // the end is dropped.
    const size_t frames = u32(40) / (2 * width);
    signal.left.resize(frames);
    signal.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        signal.left[i] = sample(44 + 2 * width * i);
        signal.right[i] = sample(44 + 2 * width * i + width);
    }
    return signal;
}

// The page's words for a terminal: its print-set minus and times signs
// and dashes in plain ASCII, its figures as they are.
std::string PlainText(std::string text) {
    for (const auto& [from, to] :
         {std::pair{"\u2212", "-"}, std::pair{"\u00d7", "x"}, std::pair{"\u2013", "-"}}) {
        // The signs take two or three bytes in UTF-8, hence strlen rather than 1. Searching on
        // from the same place ends, since no replacement contains the sign it replaces.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, std::strlen(from), to);
        }
    }
    return text;
}

double Duration(const Signal& s) { return static_cast<double>(s.left.size()) / s.sampleRate; }

// Every file the demo writes.
constexpr const char* kDemoFiles[] = {"demo-mix.wav",
                                      "karaoke.wav",
                                      "key-up.wav",
                                      "tempo-up.wav",
                                      "eq-bass.wav",
                                      "demo-mix.flac",
                                      "demo-mix-from-flac.wav",
                                      "demo-mix-24bit.wav",
                                      "karaoke-from-24bit.wav",
                                      "karaoke.html",
                                      "key-up.html",
                                      "tempo-up.html",
                                      "eq-bass.html",
                                      "demo-mix-flac.html",
                                      "demo-mix-from-flac.html",
                                      "karaoke-from-24bit.html",
                                      "index.html"};

// The settings drive the render while options is only printed, so the two must describe the same
// effect.
struct DemoRender {
    const char* label;
    const char* file;
    const char* options;  // as one would type them
    Settings settings;
};

}  // namespace

// Files written before a failure stay in the folder, and those of a finished run do too, so a
// second run into the same folder is refused until they are removed.
int RunDemo(const std::string& dir, Console& console) {
    namespace fs = std::filesystem;
    try {
        // The demo writes files of its own names: none may be there, so
        // that nothing of the user's is replaced.
        std::error_code error;
        std::string existing;
        for (const char* name : kDemoFiles) {
            // The overload with an error code does not throw, and a folder that does not exist yet
            // simply holds none of the names.
            if (fs::exists(platform::FsPath(dir) / name, error)) {
                existing += (existing.empty() ? "" : ", ") + std::string(name);
            }
        }
        if (!existing.empty()) {
            throw ToolError(kExitWrite, "refusing to write the demo into " + dir +
                                            ", which holds files of the names it writes (" +
                                            existing + "); remove them or name another folder");
        }
        // The commands it prints run as they are: the program by the name
        // or the path that reaches this one.
        const std::string program = platform::ShellWord(platform::CommandName());
        // The 14 spaces line the command up with the text after the label column of the line above
        // it.
        const auto sameAs = [&](const std::string& in, const std::string& out) {
            return "              same as: " + program + " " + platform::ShellWord(in) + " " +
                   platform::ShellWord(out);
        };
        fs::create_directories(platform::FsPath(dir), error);
        if (error) {
            throw ToolError(kExitWrite, "cannot create the folder " + dir + ": " + error.message());
        }
        const std::string mixPath = platform::PathText(platform::FsPath(dir) / "demo-mix.wav");
        // Kept in floating point to the end: the 24-bit file is made from this, not from the
        // 16-bit codes.
        const Signal mix = MakeDemoMix();
        WriteMix(mixPath, mix);
        const Signal input = ReadRendered(mixPath);
        console.Output("demo mix      " + mixPath +
                       ": a voice with vibrato in the centre, plucked notes on the left, a bass "
                       "tone on the right; " +
                       Seconds(Duration(input)) + ", 44100 Hz, 16-bit stereo");

        std::vector<DemoRender> renders(4);
        renders[0] = {"karaoke", "karaoke.wav", "--vocal cancel", {}};
        renders[0].settings.vocalMode = 1;
        renders[1] = {"key change", "key-up.wav", "--pitch 3", {}};
        // Semitones become a frequency ratio: 3 of the octave's 12 give 2 to the power 0.25, about
        // 1.189.
        renders[1].settings.pitch = std::exp2(kKeySemitones / 12.0);
        renders[2] = {"tempo change", "tempo-up.wav", "--tempo +25%", {}};
        renders[2].settings.tempo = kTempo;
        renders[3] = {"eq preset", "eq-bass.wav", "--eq bass", {}};
        renders[3].settings.eq = ParseEq("--eq", "bass");

        // Every render writes its report page, as --report PAGE would, and
        // its line here gives the page's own figures, in the page's words.
        std::vector<ReportedRender> pages;
        // Handed to each RenderFile, then searched by page path in measured and read for the
        // index.
        ReportIndex reports;
        const auto measured = [&](const Settings& settings) {
            const std::optional<ReportedPage> page = reports.Find(settings.reportPath);
            return page && !page->headline.empty() ? PlainText(page->headline)
                                                   : std::string("no report");
        };
        // Has to run before RenderFile, which takes the page's path from the settings, and before
        // measured, which looks the page up by it. It also adds the render to the index's list and
        // returns the option to print.
        const auto withPage = [&](Settings& settings, const Job& job, const char* page) {
            settings.reportPath = platform::PathText(platform::FsPath(dir) / page);
            pages.push_back({job.input, job.output, settings.reportPath});
            return " --report " + platform::ShellWord(settings.reportPath);
        };
        const auto writeIndex = [&] {
            const std::string index = platform::PathText(platform::FsPath(dir) / "index.html");
            const int indexed =
                WriteReportIndexFor(index, "aswf-render demo", pages, reports, console);
            if (indexed == kExitOk) {
                console.Output("reports       " + index +
                               ": a page per render, with what each effect did");
            }
            return indexed;
        };
        for (DemoRender& render : renders) {
            const std::string outPath = platform::PathText(platform::FsPath(dir) / render.file);
            ProgressSlot progress;
            render.settings.verbose = console.Verbose();
            // "karaoke.wav" gives "karaoke.html". These names are also in kDemoFiles; one missing
            // there would escape the check for existing files.
            const std::string page = fs::path(render.file).replace_extension(".html").string();
            const std::string report =
                withPage(render.settings, Job{mixPath, outPath, OutputFormat::kWav}, page.c_str());
            const int result =
                RenderFile(render.settings, Job{mixPath, outPath, OutputFormat::kWav}, {mixPath},
                           progress, reports, console);
            if (result != kExitOk) return result;
            const Signal out = ReadRendered(outPath);
            std::string line = render.label;
            // Pads the label to the 14-character column; a longer label would be cut.
            line.resize(14, ' ');
            line += outPath + ": " + measured(render.settings) + "; duration " +
                    Seconds(Duration(out)) + " (input " + Seconds(Duration(input)) + ")";
            console.Output(line);
            console.Output(sameAs(mixPath, outPath) + " " + render.options + report);
        }
        // The renders above need no libsndfile, so the demo still ends with their index, and with
        // its status.
        if (!SoundFilesAvailable()) {
            console.Output(
                "(built without libsndfile: no FLAC output, no 24-bit extensible input)");
            return writeIndex();
        }

        // The bridge both ways: the mix written as FLAC, and read back.
        const std::string flacPath = platform::PathText(platform::FsPath(dir) / "demo-mix.flac");
        const std::string backPath =
            platform::PathText(platform::FsPath(dir) / "demo-mix-from-flac.wav");
        std::string flacReport;
        // The order matters: the second job reads the FLAC file the first one writes.
        for (const auto& [job, page] :
             {std::pair{Job{mixPath, flacPath, OutputFormat::kFlac}, "demo-mix-flac.html"},
              std::pair{Job{flacPath, backPath, OutputFormat::kWav}, "demo-mix-from-flac.html"}}) {
            ProgressSlot progress;
            Settings neutral;
            neutral.verbose = console.Verbose();
            const std::string report = withPage(neutral, job, page);
            // Only the first pass sets this: the command printed below is the one that writes the
            // FLAC file.
            if (flacReport.empty()) flacReport = report;
            const int result = RenderFile(neutral, job, {job.input}, progress, reports, console);
            if (result != kExitOk) return result;
        }
        const auto bytesOf = [](const std::string& path) {
            std::ifstream in(platform::FsPath(path), std::ios::binary);
            return std::vector<char>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
        };
        // Whole files are compared, headers included. That can only match because the settings are
        // left neutral and both files are 16-bit WAVE.
        const bool same = bytesOf(backPath) == bytesOf(mixPath);
        console.Output(
            "flac output   " + flacPath + ": " +
            Format("%.0f kB",
                   static_cast<double>(fs::file_size(platform::FsPath(flacPath))) / 1000.0) +
            " (WAVE " +
            Format("%.0f kB",
                   static_cast<double>(fs::file_size(platform::FsPath(mixPath))) / 1000.0) +
            "); read back through libsndfile into " + backPath + ", " +
            (same ? "every code equals the mix's" : "CODES DIFFER from the mix's"));
        console.Output(sameAs(mixPath, flacPath) + flacReport);
        // The line above has already reported the difference; the demo then stops without its
        // index.
        if (!same) return kExitInternal;

        // What sox and ffmpeg write for 24 bits: WAVE_FORMAT_EXTENSIBLE.
        const std::string widePath =
            platform::PathText(platform::FsPath(dir) / "demo-mix-24bit.wav");
        const std::string karaoke24 =
            platform::PathText(platform::FsPath(dir) / "karaoke-from-24bit.wav");
        std::vector<int32_t> samples(2 * mix.left.size());
        for (size_t i = 0; i < mix.left.size(); ++i) {
            // Interleaved, left on even places and right on odd: frame 1 fills places 2 and 3.
            samples[2 * i] = ToCode24(mix.left[i]);
            samples[2 * i + 1] = ToCode24(mix.right[i]);
        }
        WriteExtensibleWave24(widePath, kRate, 2, samples);
        Settings cancel;
        cancel.vocalMode = 1;
        cancel.verbose = console.Verbose();
        ProgressSlot progress;
        const Job wideJob{widePath, karaoke24, OutputFormat::kWav};
        const std::string wideReport = withPage(cancel, wideJob, "karaoke-from-24bit.html");
        const int result = RenderFile(cancel, wideJob, {widePath}, progress, reports, console);
        if (result != kExitOk) return result;
        console.Output("24-bit input  " + karaoke24 + ": from " + widePath +
                       " (24-bit WAVE_FORMAT_EXTENSIBLE, as sox and ffmpeg write it), decoded "
                       "through libsndfile; " +
                       measured(cancel));
        console.Output(sameAs(widePath, karaoke24) + " --vocal cancel" + wideReport);
        const int indexed = writeIndex();
        if (indexed != kExitOk) return indexed;
    } catch (const ToolError& error) {
        // Run calls the demo outside its own try block and main catches only bad_alloc, so a
        // ToolError from any helper has to be turned into its exit code here.
        console.Error(error.what());
        return error.code;
    } catch (const std::bad_alloc&) {
        console.Error("demo: out of memory");
        return kExitInternal;
    }
    return kExitOk;
}

}  // namespace aswf_render
