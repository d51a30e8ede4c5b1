// aswf_quality_stretch [--quick] [--cost-only]
//
// The quality benchmark of the stretch stage: renders a family of generated
// files (drum-like hits at two spacings, a held tone, a sweep, a music-like
// mix) at tempos 0.5, 0.75, 0.9, 1.25 and 1.5 and a key 3 semitones down
// at the same tempo, through both engines of the library and through the
// peer tools that are installed (soundstretch, rubberband, sox), and prints
// each figure, the worst over the family, as a Markdown table; then the
// cost of both engines on music at 44.1 kHz and on white noise at 192 kHz,
// on one core. The rules of each figure are in tests/support/stretch_quality.h;
// bench/README.md has the tables and what they mean.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "aswf.h"
#include "bench_signal.h"
#include "stretch_quality.h"
#include "wav_builder.h"

namespace {

using aswf::test::Material;

// One change of tempo or key. Speed times pitch is the tempo that results, so the output lasts
// frames / (speed * pitch): tempo 0.5 with pitch 1 doubles the length, while a key change at the
// same tempo needs speed = 1 / pitch.
struct Setting {
    std::string name;
    double speed, pitch;
    std::string soundstretch, rubberband, sox;  // the same change in each tool's words
};

std::vector<Setting> Settings() {
    std::vector<Setting> out;
    for (double tempo : {0.5, 0.75, 0.9, 1.25, 1.5}) {
        char name[32], percent[32], ratio[32];
        std::snprintf(name, sizeof name, "tempo %.2f", tempo);
        // The tempo as a signed change in percent: 0.75 gives -tempo=-25 and 1.25 gives
        // -tempo=+25. Six significant digits hide the rounding error of 0.9 - 1.0, which prints as
        // -10.
        std::snprintf(percent, sizeof percent, "-tempo=%+.6g", (tempo - 1.0) * 100.0);
        std::snprintf(ratio, sizeof ratio, "%.6g", tempo);
        out.push_back(
            {name, tempo, 1.0, percent, std::string("-T ") + ratio, std::string("tempo ") + ratio});
    }
    const double down = std::pow(2.0, -3.0 / 12.0);
    // The pitch ratio is 2^(-3/12), about 0.841, and the speed about 1.189, so their product is 1
    // and the length is kept. The sox option counts in cents, hence -300 where the others take -3
    // semitones.
    out.push_back({"key -3", 1.0 / down, down, "-pitch=-3", "-p -3", "pitch -300"});
    return out;
}

// Asks the shell, whose command -v exits with 0 when it finds the name. The name goes into the
// command line unquoted, so it must be a plain word.
bool HaveCommand(const char* name) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// The whole file through the public API in 4096-frame requests, as a player
// reads it, to 0.3 s past its expected end; the left and right codes mixed.
std::vector<double> RenderLibrary(const std::string& in, const Setting& s, int32_t quality) {
    // A file that fails to open gives an empty result; AswfExit is reached on both paths.
    AswfHandle h = nullptr;
    std::vector<double> mono;
    if (AswfInit(&h, in.c_str()) == ASWF_OK) {
        int32_t tag = 0, rate = 0, bits = 0, channels = 0, frames = 0;
        AswfGetFormat(h, &tag, &rate, &bits, &channels, &frames);
        AswfSetQuality(h, quality);
        AswfSetSpeed(h, s.speed);
        AswfSetPitch(h, s.pitch);
        // The product is the tempo, and the extra 0.3 s leaves room to see a sound that ends late.
        // For 4 s at 44100 Hz and tempo 0.5 this is 176400 / 0.5 + 13230 = 366030 frames.
        const auto total = static_cast<int32_t>(frames / (s.speed * s.pitch) + 0.3 * rate);
        std::vector<int16_t> codes(2 * 4096);
        for (int32_t pos = 0; pos < total; pos += 4096) {
            AswfGetData(h, codes.data(), pos, 4096, 16, 2);
            // Every request is for a full 4096 frames, so the last block is cut here: of 366030
            // frames, 89 blocks hold 364544 and the 90th adds only 1486.
            for (int32_t i = 0; i < 4096 && pos + i < total; ++i)
                mono.push_back(0.5 * (codes[2 * i] + codes[2 * i + 1]) / 32767.0);
        }
    }
    AswfExit(h);
    return mono;
}

// A renderer under test. It reads the file at in, may use out as a scratch file, and returns the
// result as mono samples; the two library engines work in memory and ignore out.
struct Engine {
    std::string name;
    std::function<std::vector<double>(const std::string& in, const std::string& out,
                                      const Setting&)>
        render;
};

// Runs a peer tool and reads back what it wrote. A nonzero exit status gives an empty signal.
std::vector<double> RunTool(const std::string& command, const std::string& out) {
    // All runs share one output path, so the old file has to go first; otherwise a tool that wrote
    // nothing would be measured on the previous render.
    std::remove(out.c_str());
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return {};
    int32_t rate = 0;
    return aswf::test::MonoOf(aswf::test::ReadWavStereo(out, &rate));
}

// The exact engine has to stay first: main takes the tone measured from entry 0 as the reference
// for the others' cents. Peer tools that are not found get no entry, and so no row in the tables.
std::vector<Engine> Engines() {
    std::vector<Engine> engines;
    engines.push_back(
        {"aswf exact", [](const std::string& in, const std::string&, const Setting& s) {
             return RenderLibrary(in, s, ASWF_QUALITY_EXACT);
         }});
    engines.push_back(
        {"aswf high", [](const std::string& in, const std::string&, const Setting& s) {
             return RenderLibrary(in, s, ASWF_QUALITY_HIGH);
         }});
    if (HaveCommand("soundstretch")) {
        engines.push_back(
            {"soundstretch", [](const std::string& in, const std::string& out, const Setting& s) {
                 // The paths are joined into the command unquoted here and for the other tools, so
                 // they must hold no spaces. The order of words differs too: soundstretch and sox
                 // take the change after the files, rubberband before them.
                 return RunTool("soundstretch " + in + " " + out + " " + s.soundstretch, out);
             }});
    }
    if (HaveCommand("rubberband")) {
        engines.push_back(
            {"rubberband", [](const std::string& in, const std::string& out, const Setting& s) {
                 return RunTool("rubberband " + s.rubberband + " " + in + " " + out, out);
             }});
        // The same program gets a second row, run with its -3 option.
        engines.push_back(
            {"rubberband -3", [](const std::string& in, const std::string& out, const Setting& s) {
                 return RunTool("rubberband -3 " + s.rubberband + " " + in + " " + out, out);
             }});
    }
    if (HaveCommand("sox")) {
        engines.push_back(
            {"sox", [](const std::string& in, const std::string& out, const Setting& s) {
                 return RunTool("sox " + in + " " + out + " " + s.sox, out);
             }});
    }
    return engines;
}

// The material as the tools and the measures see it: 16-bit codes.
struct Written {
    Material material;
    std::string path;
};

// Writes the material as a 16-bit stereo file and returns it with its samples replaced by what the
// file holds, so that figures taken from the input see the same rounding as the engines. The file
// is named after the material, so two materials in use at once need different names.
Written Write(const aswf::test::TempDir& dir, Material m) {
    std::vector<int16_t> codes;
    for (double x : m.samples) {
        // The clamp keeps the code within +-32767; without it a sample of 1.2 would become 39320,
        // which int16_t cannot hold. A sample of 0.5 becomes 16384 and goes back into the material
        // as 0.500015.
        codes.push_back(static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0)));
    }
    for (size_t i = 0; i < codes.size(); ++i) m.samples[i] = codes[i] / 32767.0;
    std::string file = m.name;
    // Material names may have spaces, which would split the path into two arguments in the tools'
    // command lines.
    std::replace(file.begin(), file.end(), ' ', '_');
    const std::string path =
        dir.Write(file + ".wav", aswf::test::MakeWav16(m.sampleRate, 2, codes));
    return {std::move(m), path};
}

// One figure of every engine at every setting, as a Markdown table.
void PrintTable(const char* title, const std::vector<Engine>& engines,
                const std::vector<Setting>& settings,
                const std::vector<std::vector<std::string>>& cells) {
    // The cells are indexed by engine, then by setting, and each row must hold one cell per
    // setting in the order of settings, since nothing in a cell names its column.
    std::printf("\n%s\n\n| engine |", title);
    for (const Setting& s : settings) std::printf(" %s |", s.name.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < settings.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (size_t e = 0; e < engines.size(); ++e) {
        std::printf("| %s |", engines[e].name.c_str());
        for (const std::string& c : cells[e]) std::printf(" %s |", c.c_str());
        std::printf("\n");
    }
}

std::string Fixed(double x, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    return buffer;
}

// Seconds of CPU for a whole-file render on this thread.
double CpuSeconds(const std::string& path, const Setting& s, int32_t quality) {
    // The time covers opening the file and collecting the mono samples as well as the rendering,
    // the same for both engines.
    const std::clock_t start = std::clock();
    RenderLibrary(path, s, quality);
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void Cost(const aswf::test::TempDir& dir, const std::vector<Setting>& settings, bool quick) {
    std::printf(
        "\nCost on one core, x real time (seconds of the file per second of CPU); the two "
        "engines take turns, best of 5\n\n| file | engine |");
    for (const Setting& s : settings) std::printf(" %s |", s.name.c_str());
    std::printf("\n|---|---|");
    for (size_t i = 0; i < settings.size(); ++i) std::printf("---|");
    std::printf("\n");
    struct File {
        std::string name;
        std::string path;
        double seconds;
    };
    std::vector<File> files;
    const double musicSeconds = quick ? 10.0 : 60.0;
    Material programme;
    programme.name = "programme";
    // The sample rate is left at the default of Material, which has to be 44100 to agree with this
    // call and with the seconds used for the speed.
    programme.samples =
        aswf::bench::MusicLikeSignal(44100, static_cast<int32_t>(musicSeconds * 44100));
    files.push_back(
        {"the tempo benchmark's programme, 44.1 kHz", Write(dir, programme).path, musicSeconds});
    files.push_back({"music mix with drums, 44.1 kHz",
                     Write(dir, aswf::test::MusicMix(44100, musicSeconds)).path, musicSeconds});
    Material noise;
    noise.name = "white noise";
    noise.sampleRate = 192000;
    const double noiseSeconds = quick ? 3.0 : 10.0;
    uint64_t state = 99;
    // Two interleaved channels, so 10 s make 3840000 samples. Each sample is a new draw, which
    // makes left and right differ.
    for (int64_t i = 0; i < static_cast<int64_t>(2 * noiseSeconds * 192000); ++i) {
        // A linear congruential generator that relies on unsigned 64-bit wraparound; the fixed
        // start gives the same noise in every run. The shift keeps the top 53 bits, the division
        // by 2^52 maps them to [0, 2), and the sample ends up in [-0.5, 0.5).
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        noise.samples.push_back(0.5 *
                                (static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0));
    }
    files.push_back({"white noise, 192 kHz", Write(dir, noise).path, noiseSeconds});
    for (const File& f : files) {
        std::vector<double> best[2];
        for (const Setting& s : settings) {
            double fastest[2] = {1e30, 1e30};
            for (int round = 0; round < 5; ++round) {
                // Taking turns within a round spreads a slow spell of the machine over both
                // engines. q is both the array index and the quality passed to the library, so the
                // two quality constants must be 0 and 1.
                for (int q = 0; q < 2; ++q)
                    fastest[q] = std::min(fastest[q], CpuSeconds(f.path, s, q));
            }
            // The fastest round counts, as the one least disturbed. A 60 s file rendered in 0.5 s
            // of CPU gives 120; the seconds are the input's, so at tempo 0.5 the engine makes
            // twice that much output.
            for (int q = 0; q < 2; ++q) best[q].push_back(f.seconds / fastest[q]);
        }
        for (int q = 0; q < 2; ++q) {
            std::printf("| %s | %s |", f.name.c_str(), q == ASWF_QUALITY_HIGH ? "high" : "exact");
            for (double x : best[q]) std::printf(" %.0f |", x);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, costOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--cost-only") == 0)
            costOnly = true;
        else {
            std::fprintf(stderr, "usage: aswf_quality_stretch [--quick] [--cost-only]\n");
            return 2;
        }
    }
    // Holds every generated file and the tools' output, so it has to outlive the tables and the
    // call to Cost.
    const aswf::test::TempDir dir;
    const std::vector<Setting> settings = Settings();
    if (!costOnly) {
        const int32_t rate = 44100;
        std::vector<Written> drums, others;
        drums.push_back(Write(dir, aswf::test::DrumHits(rate, 0.25, quick ? 16 : 32)));
        drums.push_back(Write(dir, aswf::test::DrumHits(rate, 0.4, quick ? 12 : 24)));
        const Written tone = Write(dir, aswf::test::HeldTone(rate, 4.0));
        const double sweepSeconds = 6.0;
        const Written sweep = Write(dir, aswf::test::Sweep(rate, sweepSeconds));
        const Written mix = Write(dir, aswf::test::MusicMix(rate, quick ? 8.0 : 16.0));
        const std::vector<Engine> engines = Engines();
        const size_t columns = settings.size();
        using Table = std::vector<std::vector<std::string>>;
        // One row per engine in each table; every pass of the settings loop appends one cell to
        // each, which keeps the columns aligned.
        Table pre(engines.size()), rise(engines.size()), second(engines.size()),
            timing(engines.size()), length(engines.size()), cents(engines.size()),
            sweepOff(engines.size()), mixTiming(engines.size()), mixPre(engines.size());
        std::vector<double> exactHz(columns, 0.0);
        std::string inputPre, inputSecond;
        for (size_t e = 0; e < engines.size(); ++e) {
            std::fprintf(stderr, "%s ...\n", engines[e].name.c_str());
            for (const Setting& s : settings) {
                const double tempo = s.speed * s.pitch;
                const std::string out = dir.Path("out.wav");
                aswf::test::HitFigures worst;
                // Energy before a hit is normally below the hit's, a negative figure, so a maximum
                // that started at 0 would hide it.
                worst.worstPreDb = -1e9;
                int32_t hits = 0, seconds = 0, inputSeconds = 0, missing = 0;
                double lengthWorst = 0.0;
                for (const Written& w : drums) {
                    const auto mono = engines[e].render(w.path, out, s);
                    const auto f = aswf::test::MeasureHits(w.material, mono, tempo);
                    worst.worstPreDb = std::max(worst.worstPreDb, f.worstPreDb);
                    worst.inputWorstPreDb = std::max(worst.inputWorstPreDb, f.inputWorstPreDb);
                    worst.worstRiseExcessMs =
                        std::max(worst.worstRiseExcessMs, f.worstRiseExcessMs);
                    worst.worstTimingMs = std::max(worst.worstTimingMs, f.worstTimingMs);
                    hits += f.hits;
                    missing += f.missing;
                    // Turns each file's share back into a count, so that the files weigh by their
                    // number of hits: 2 of 16 and 3 of 12 make 5 of 28, or 0.18. Rounding removes
                    // the error of the division.
                    seconds += static_cast<int32_t>(std::lround(f.secondShare * f.hits));
                    inputSeconds += static_cast<int32_t>(std::lround(f.inputSecondShare * f.hits));
                    const double err = aswf::test::LengthErrorMs(
                        mono, rate, static_cast<int64_t>(w.material.samples.size() / 2), tempo,
                        5e-4);
                    // Compares magnitudes but keeps the sign, so -12 ms replaces 8 ms and the
                    // table still shows whether the output was short or long.
                    if (std::fabs(err) > std::fabs(lengthWorst)) lengthWorst = err;
                }
                pre[e].push_back(Fixed(worst.worstPreDb, 1));
                rise[e].push_back(Fixed(worst.worstRiseExcessMs, 2));
                char share[64];
                // The temporary string behind c_str() lives until the end of this full expression,
                // so the pointer holds for the call; it must not be stored for later use.
                std::snprintf(
                    share, sizeof share, "%.2f%s", static_cast<double>(seconds) / hits,
                    missing > 0 ? (" (" + std::to_string(missing) + " lost)").c_str() : "");
                second[e].push_back(share);
                timing[e].push_back(Fixed(worst.worstTimingMs, 1));
                // Both input figures are overwritten in every pass, so the table titles carry
                // those of the last engine and setting.
                inputPre = Fixed(worst.inputWorstPreDb, 1);
                inputSecond = Fixed(static_cast<double>(inputSeconds) / hits, 2);

                // These three add to the same worst length error as the drums; the address of each
                // tells which further figures it gets.
                for (const Written* w : {&tone, &sweep, &mix}) {
                    const auto mono = engines[e].render(w->path, out, s);
                    const double err = aswf::test::LengthErrorMs(
                        mono, rate, static_cast<int64_t>(w->material.samples.size() / 2), tempo,
                        5e-4);
                    if (std::fabs(err) > std::fabs(lengthWorst)) lengthWorst = err;
                    if (w == &tone) {
                        // The expected pitch guides the measurement: 440 Hz at the tempo settings,
                        // about 370 Hz for the key 3 semitones down.
                        const double hz = aswf::test::ToneHz(mono, rate, 440.0 * s.pitch);
                        // The column is the distance of s from the start of the vector, so s must
                        // remain a reference into settings and not a copy.
                        const size_t column = static_cast<size_t>(&s - settings.data());
                        if (e == 0) exactHz[column] = hz;
                        // Engine 0 fills the reference just before it is used, so its own row
                        // reads 0.00. A tone of 441 Hz against 440 Hz would give 3.93 cents.
                        cents[e].push_back(Fixed(1200.0 * std::log2(hz / exactHz[column]), 2));
                    } else if (w == &sweep) {
                        sweepOff[e].push_back(Fixed(aswf::test::SweepOffFrequencyDb(
                                                        mono, rate, sweepSeconds, tempo, s.pitch),
                                                    1));
                    } else {
                        // The mix's hits go to tables of their own and are left out of the drum
                        // figures above.
                        const auto f = aswf::test::MeasureHits(w->material, mono, tempo);
                        mixTiming[e].push_back(Fixed(f.worstTimingMs, 1));
                        mixPre[e].push_back(Fixed(f.worstPreDb, 1) + " (" +
                                            Fixed(f.inputWorstPreDb, 1) + ")");
                    }
                }
                // Appended only now, after the drum files and the three others have all had their
                // say in the worst error.
                length[e].push_back(Fixed(lengthWorst, 1));
            }
        }
        const std::string preTitle =
            "Drum hits: energy in the 30 ms before each hit, dB relative to the hit, worst hit "
            "(the input's own: " +
            inputPre + ")";
        PrintTable(preTitle.c_str(), engines, settings, pre);
        PrintTable("Drum hits: rise time beyond the input's own, ms, worst hit", engines, settings,
                   rise);
        const std::string secondTitle =
            "Drum hits: share with a second attack (the input's own: " + inputSecond + ")";
        PrintTable(secondTitle.c_str(), engines, settings, second);
        PrintTable("Drum hits: |onset - input onset / tempo|, ms, worst hit", engines, settings,
                   timing);
        PrintTable("Length error, ms (end of the sound - frames / tempo), worst file", engines,
                   settings, length);
        PrintTable("Held tone: pitch against the exact engine's, cents", engines, settings, cents);
        PrintTable("Sweep: energy off its frequency, dB", engines, settings, sweepOff);
        PrintTable("Music mix: |onset - input onset / tempo| of kick and snare, ms, worst hit",
                   engines, settings, mixTiming);
        PrintTable("Music mix: energy before kick and snare, dB, worst hit (the input's own)",
                   engines, settings, mixPre);
    }
    // Runs in both modes; --cost-only skips just the quality tables, and --quick shortens the
    // files here as well.
    Cost(dir, settings, quick);
    return 0;
}
