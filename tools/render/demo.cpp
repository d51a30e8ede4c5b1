#include "render/demo.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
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

constexpr int kRate = 44100;
constexpr double kSeconds = 4.0;
constexpr double kPi = std::numbers::pi;

// The instruments sit at frequencies of their own, away from the voice's
// harmonics, so each can be measured alone in a mixed file.
constexpr double kBassHz = 110.0;    // right: a steady tone
constexpr double kPluckHz = 1760.0;  // left: a note every kPluckPeriod
constexpr double kPluckPeriod = 0.25;
constexpr double kKeySemitones = 3.0;
constexpr double kTempo = 1.25;

struct Signal {
    int sampleRate = kRate;
    std::vector<double> left, right;
};

struct DemoMix {
    Signal mix;
    std::vector<double> voice;  // what is in the centre, on both sides
};

double Fade(double t, double length, double edge) {
    return std::min({1.0, t / edge, (length - t) / edge});
}

DemoMix MakeDemoMix() {
    const auto frames = static_cast<size_t>(kSeconds * kRate);
    DemoMix demo;
    demo.voice.resize(frames);
    demo.mix.left.resize(frames);
    demo.mix.right.resize(frames);
    // A sung line: four notes with vibrato, each with a soft attack and
    // release, and a few harmonics.
    const double notes[] = {220.0, 246.94, 261.63, 246.94};
    const double harmonics[] = {1.0, 0.5, 0.3, 0.15};
    double phase = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto note = std::min<size_t>(static_cast<size_t>(t), 3);
        const double noteTime = t - static_cast<double>(note);
        const double vibrato = 1.0 + 0.025 * std::sin(2.0 * kPi * 5.5 * t);
        phase += 2.0 * kPi * notes[note] * vibrato / kRate;
        double sample = 0.0;
        for (int h = 0; h < 4; ++h) sample += harmonics[h] * std::sin((h + 1) * phase);
        demo.voice[i] = 0.13 * sample * Fade(noteTime, 1.0, 0.06);

        const double pluckTime = std::fmod(t, kPluckPeriod);
        const double pluck =
            std::exp(-pluckTime / 0.05) *
            (std::sin(2.0 * kPi * kPluckHz * t) + 0.3 * std::sin(2.0 * kPi * 2.0 * kPluckHz * t));
        const double bass = std::sin(2.0 * kPi * kBassHz * t) * Fade(t, kSeconds, 0.02);
        demo.mix.left[i] = demo.voice[i] + 0.2 * pluck;
        demo.mix.right[i] = demo.voice[i] + 0.2 * bass;
    }
    return demo;
}

int32_t ToCode24(double x) {
    const double v = x > 0.0 ? x * 8388607.0 + 0.5 : x * 8388607.0 - 0.5;
    return static_cast<int32_t>(std::clamp(v, -8388608.0, 8388607.0));
}

int16_t ToCode(double x) {
    const double v = x > 0.0 ? x * 32767.0 + 0.5 : x * 32767.0 - 0.5;
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

void WriteMix(const std::string& path, const Signal& mix) {
    WavWriter writer(path, PcmFormat{mix.sampleRate, 2, 16, 1}, mix.left.size() * 4);
    std::vector<unsigned char> bytes(mix.left.size() * 4);
    for (size_t i = 0; i < mix.left.size(); ++i) {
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
    std::ifstream in(platform::FsPath(path), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
    };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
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
        const double value =
            static_cast<double>(static_cast<int32_t>(word ^ top) - static_cast<int32_t>(top));
        return value / static_cast<double>(top - 1);
    };
    Signal signal;
    signal.sampleRate = static_cast<int>(u32(24));
    const size_t frames = u32(40) / (2 * width);
    signal.left.resize(frames);
    signal.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        signal.left[i] = sample(44 + 2 * width * i);
        signal.right[i] = sample(44 + 2 * width * i + width);
    }
    return signal;
}

// e^{-i w n} for n = 0, 1, ..., by rotation, renormalised now and then so
// that the magnitude does not drift over a few seconds of samples.
struct Phasor {
    explicit Phasor(double radiansPerSample) : step(std::polar(1.0, -radiansPerSample)) {}
    std::complex<double> Next() {
        const std::complex<double> now = value;
        value *= step;
        if (++count % 1024 == 0) value /= std::abs(value);
        return now;
    }
    std::complex<double> step;
    std::complex<double> value{1.0, 0.0};
    long count = 0;
};

// Amplitude of the sinusoid at hz, Hann-windowed over the whole signal.
double ToneAmplitude(const std::vector<double>& x, int rate, double hz) {
    Phasor phasor(2.0 * kPi * hz / rate);
    Phasor window(2.0 * kPi / static_cast<double>(std::max<size_t>(x.size(), 1)));
    std::complex<double> sum{};
    double weight = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * window.Next().real();
        sum += w * x[i] * phasor.Next();
        weight += w;
    }
    return weight > 0.0 ? 2.0 * std::abs(sum) / weight : 0.0;
}

double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-9)); }

// Where the bass tone went, in semitones, searched within half an octave.
double BassShiftSemitones(const Signal& s) {
    int best = 0;
    double bestAmplitude = -1.0;
    for (int tenth = -60; tenth <= 60; ++tenth) {
        const double amplitude =
            ToneAmplitude(s.right, s.sampleRate, kBassHz * std::exp2(tenth / 120.0));
        if (amplitude > bestAmplitude) {
            bestAmplitude = amplitude;
            best = tenth;
        }
    }
    return best / 10.0;
}

// The spacing of the plucked notes: the lag, between 0.6 and 1.6 of the
// mix's own spacing, at which the envelope of the pluck tone best repeats.
double PluckSpacingSeconds(const Signal& s) {
    const int rate = s.sampleRate;
    const size_t window = static_cast<size_t>(rate / 100);
    const size_t hop = static_cast<size_t>(rate / 1000);
    std::vector<std::complex<double>> baseband(s.left.size());
    Phasor phasor(2.0 * kPi * kPluckHz / rate);
    for (size_t i = 0; i < s.left.size(); ++i) baseband[i] = s.left[i] * phasor.Next();
    std::vector<double> envelope;
    for (size_t start = 0; start + window <= baseband.size(); start += hop) {
        std::complex<double> sum{};
        for (size_t i = start; i < start + window; ++i) sum += baseband[i];
        envelope.push_back(std::abs(sum));
    }
    double mean = 0.0;
    for (double e : envelope) mean += e;
    mean /= static_cast<double>(std::max<size_t>(envelope.size(), 1));
    for (double& e : envelope) e -= mean;
    const auto correlation = [&](size_t lag) {
        double sum = 0.0;
        for (size_t i = 0; i + lag < envelope.size(); ++i) sum += envelope[i] * envelope[i + lag];
        return sum / static_cast<double>(envelope.size() - lag);
    };
    const double hopSeconds = static_cast<double>(hop) / rate;
    const auto lowLag = static_cast<size_t>(0.6 * kPluckPeriod / hopSeconds);
    const auto highLag = static_cast<size_t>(1.6 * kPluckPeriod / hopSeconds);
    if (envelope.size() <= highLag + 1) return 0.0;
    size_t best = lowLag;
    for (size_t lag = lowLag; lag <= highLag; ++lag) {
        if (correlation(lag) > correlation(best)) best = lag;
    }
    // A parabola through the peak and its neighbours places it between lags.
    const double before = correlation(best - 1), at = correlation(best),
                 after = correlation(best + 1);
    const double curvature = before - 2.0 * at + after;
    const double offset = curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    return (static_cast<double>(best) + offset) * hopSeconds;
}

double CentreGain(const Signal& s, const std::vector<double>& voice) {
    double projected = 0.0, energy = 0.0;
    const size_t n = std::min({s.left.size(), s.right.size(), voice.size()});
    for (size_t i = 0; i < n; ++i) {
        projected += (s.left[i] + s.right[i]) * voice[i];
        energy += 2.0 * voice[i] * voice[i];
    }
    return energy > 0.0 ? projected / energy : 0.0;
}

double Rms(const Signal& s) {
    double sum = 0.0;
    for (size_t i = 0; i < s.left.size(); ++i)
        sum += s.left[i] * s.left[i] + s.right[i] * s.right[i];
    return s.left.empty() ? 0.0 : std::sqrt(sum / (2.0 * static_cast<double>(s.left.size())));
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

struct DemoRender {
    const char* label;
    const char* file;
    const char* options;  // as one would type them
    Settings settings;
};

}  // namespace

int RunDemo(const std::string& dir, Console& console) {
    namespace fs = std::filesystem;
    try {
        // The demo writes files of its own names: none may be there, so
        // that nothing of the user's is replaced.
        std::error_code error;
        std::string existing;
        for (const char* name : kDemoFiles) {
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
        const auto sameAs = [&](const std::string& in, const std::string& out) {
            return "              same as: " + program + " " + platform::ShellWord(in) + " " +
                   platform::ShellWord(out);
        };
        fs::create_directories(platform::FsPath(dir), error);
        if (error) {
            throw ToolError(kExitWrite, "cannot create the folder " + dir + ": " + error.message());
        }
        const std::string mixPath = platform::PathText(platform::FsPath(dir) / "demo-mix.wav");
        const DemoMix demo = MakeDemoMix();
        WriteMix(mixPath, demo.mix);
        const Signal input = ReadRendered(mixPath);
        console.Output("demo mix      " + mixPath +
                       ": a voice with vibrato in the centre, plucked notes on the left, a bass "
                       "tone on the right; " +
                       Seconds(Duration(input)) + ", 44100 Hz, 16-bit stereo");

        std::vector<DemoRender> renders(4);
        renders[0] = {"karaoke", "karaoke.wav", "--vocal cancel", {}};
        renders[0].settings.vocalMode = 1;
        renders[1] = {"key change", "key-up.wav", "--pitch 3", {}};
        renders[1].settings.pitch = std::exp2(kKeySemitones / 12.0);
        renders[2] = {"tempo change", "tempo-up.wav", "--tempo +25%", {}};
        renders[2].settings.tempo = kTempo;
        renders[3] = {"eq preset", "eq-bass.wav", "--eq bass", {}};
        renders[3].settings.eq = ParseEq("--eq", "bass");

        const double inputSpacing = PluckSpacingSeconds(input);
        const double inputPluck = ToneAmplitude(input.left, input.sampleRate, kPluckHz);
        const double inputBass = ToneAmplitude(input.right, input.sampleRate, kBassHz);
        const double inputCentre = CentreGain(input, demo.voice);
        // Every render writes its report page, as --report PAGE would.
        std::vector<ReportedRender> pages;
        ReportIndex reports;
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
            const std::string page = fs::path(render.file).replace_extension(".html").string();
            const std::string report =
                withPage(render.settings, Job{mixPath, outPath, OutputFormat::kWav}, page.c_str());
            const int result =
                RenderFile(render.settings, Job{mixPath, outPath, OutputFormat::kWav}, {mixPath},
                           progress, reports, console);
            if (result != kExitOk) return result;
            const Signal out = ReadRendered(outPath);
            std::string line = render.label;
            line.resize(14, ' ');
            line += outPath + ": ";
            const std::string duration =
                "duration " + Seconds(Duration(out)) + " (input " + Seconds(Duration(input)) + ")";
            if (render.settings.vocalMode != 0) {
                const double pluck = ToneAmplitude(out.left, out.sampleRate, kPluckHz);
                const double bass = ToneAmplitude(out.right, out.sampleRate, kBassHz);
                line += "centre attenuation " +
                        Format("%.1f dB", Db(std::abs(inputCentre)) -
                                              Db(std::abs(CentreGain(out, demo.voice)))) +
                        "; instruments kept: plucks " + Format("%+.1f dB", Db(pluck / inputPluck)) +
                        ", bass " + Format("%+.1f dB", Db(bass / inputBass)) + "; " + duration;
            } else if (render.settings.pitch != 1.0) {
                line += "asked " + Format("%+.1f", kKeySemitones) + " semitones, measured " +
                        Format("%+.1f", BassShiftSemitones(out)) + " semitones; " + duration;
            } else if (render.settings.tempo != 1.0) {
                const double spacing = PluckSpacingSeconds(out);
                line += "asked tempo x" + Format("%.2f", kTempo) + ", measured x" +
                        Format("%.2f", spacing > 0.0 ? inputSpacing / spacing : 0.0) + "; key " +
                        Format("%+.1f", BassShiftSemitones(out)) + " semitones; " + duration;
            } else {
                const double pluck = ToneAmplitude(out.left, out.sampleRate, kPluckHz);
                const double bass = ToneAmplitude(out.right, out.sampleRate, kBassHz);
                line += "preset bass: 110 Hz " + Format("%+.1f dB", Db(bass / inputBass)) +
                        ", 1760 Hz " + Format("%+.1f dB", Db(pluck / inputPluck)) +
                        "; level change " + Format("%+.1f dB", Db(Rms(out) / Rms(input))) + "; " +
                        duration;
            }
            console.Output(line);
            console.Output(sameAs(mixPath, outPath) + " " + render.options + report);
        }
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
        for (const auto& [job, page] :
             {std::pair{Job{mixPath, flacPath, OutputFormat::kFlac}, "demo-mix-flac.html"},
              std::pair{Job{flacPath, backPath, OutputFormat::kWav}, "demo-mix-from-flac.html"}}) {
            ProgressSlot progress;
            Settings neutral;
            neutral.verbose = console.Verbose();
            const std::string report = withPage(neutral, job, page);
            if (flacReport.empty()) flacReport = report;
            const int result = RenderFile(neutral, job, {job.input}, progress, reports, console);
            if (result != kExitOk) return result;
        }
        const auto bytesOf = [](const std::string& path) {
            std::ifstream in(platform::FsPath(path), std::ios::binary);
            return std::vector<char>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
        };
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
        if (!same) return kExitInternal;

        // What sox and ffmpeg write for 24 bits: WAVE_FORMAT_EXTENSIBLE.
        const std::string widePath =
            platform::PathText(platform::FsPath(dir) / "demo-mix-24bit.wav");
        const std::string karaoke24 =
            platform::PathText(platform::FsPath(dir) / "karaoke-from-24bit.wav");
        std::vector<int32_t> samples(2 * demo.mix.left.size());
        for (size_t i = 0; i < demo.mix.left.size(); ++i) {
            samples[2 * i] = ToCode24(demo.mix.left[i]);
            samples[2 * i + 1] = ToCode24(demo.mix.right[i]);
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
        const Signal out = ReadRendered(karaoke24);
        console.Output("24-bit input  " + karaoke24 + ": from " + widePath +
                       " (24-bit WAVE_FORMAT_EXTENSIBLE, as sox and ffmpeg write it), decoded "
                       "through libsndfile; centre attenuation " +
                       Format("%.1f dB", Db(std::abs(inputCentre)) -
                                             Db(std::abs(CentreGain(out, demo.voice)))));
        console.Output(sameAs(widePath, karaoke24) + " --vocal cancel" + wideReport);
        const int indexed = writeIndex();
        if (indexed != kExitOk) return indexed;
    } catch (const ToolError& error) {
        console.Error(error.what());
        return error.code;
    } catch (const std::bad_alloc&) {
        console.Error("demo: out of memory");
        return kExitInternal;
    }
    return kExitOk;
}

}  // namespace aswf_render
