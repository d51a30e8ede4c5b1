// The key change's quality benchmark: the test signals rendered through the
// library at seven key changes with the tempo kept, on both engines and on
// the reference (the exact engine's stretch followed by an ideal
// resampler), the figures of bench/README.md for each, and the speed of
// both engines side by side on one core.
//
// aswf_quality_pitch [--no-speed | --speed]
//     every figure and the speeds (or only one of the two), as the
//     README's tables
// aswf_quality_pitch --signals DIR
//     writes sweep.wav, tone.wav, piano.wav and drums.wav (32-bit float
//     stereo) for other programs (bench/quality_peers.sh)
// aswf_quality_pitch --measure SIGNAL SEMITONES FILE
//     the figures of another program's output of SIGNAL at SEMITONES
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aswf.h"
#include "bench_signal.h"
#include "chain/open.h"
#include "core/stream.h"
#include "pitch/pitch.h"
#include "pitch/resampler.h"
#include "pitch_measure.h"
#include "wav_builder.h"

namespace {

using aswf::AswfStream;
using aswf::StereoFrame;
namespace bench = aswf::bench;
namespace measure = aswf::test;

const int kSemitones[] = {-12, -5, -3, -1, 2, 5, 12};
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;
constexpr double kPianoEdgeHz = 8000.0;

double Ratio(int semitones) { return std::pow(2.0, semitones / 12.0); }

struct Signals {
    measure::Sweep sweep;
    std::vector<double> sweepSamples = measure::MakeSweep(sweep);
    std::vector<double> tone = measure::MakeTone(kToneHz, 4.0, kToneAmplitude);
    std::vector<double> piano = measure::MakePiano(10.0, kPianoEdgeHz);
    std::vector<int64_t> onsets;
    std::vector<double> drums = measure::MakeDrums(8.0, &onsets);
};

std::unique_ptr<AswfStream> Open(const std::string& path) {
    auto stream = std::make_unique<AswfStream>();
    if (aswf::OpenStream(*stream, path.c_str()) != aswf::OpenResult::kOpened) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    return stream;
}

// The left channel of frames [0, frames) of the pitch stage's output, read
// front to back in requests of 4096 frames as a player does.
std::vector<double> Render(const std::string& path, int32_t quality, double speed, double pitch,
                           int64_t frames) {
    auto stream = Open(path);
    stream->quality = static_cast<aswf::Quality>(quality);
    stream->stretch.settings.speed = speed;
    stream->pitch.settings.ratio = pitch;
    std::vector<double> left;
    std::vector<StereoFrame> out(4096);
    for (int64_t at = 0; at < frames; at += 4096) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(4096, frames - at));
        aswf::ReadPitched(*stream, static_cast<int32_t>(at), n, out.data());
        for (int32_t i = 0; i < n; ++i) left.push_back(out[i].left);
    }
    return left;
}

// The exact engine's stretched signal for the key change, resampled
// ideally. Its pitch stage reads the stretch stage from stretched position 0
// on; the high engine's from where its filter's first tap lies, which starts
// the stretch's block grid that many frames earlier. from names the first.
std::vector<double> Reference(const std::string& path, double speed, double pitch, int64_t frames,
                              int64_t from) {
    auto stream = Open(path);
    stream->stretch.settings.speed = speed;
    stream->pitch.settings.ratio = pitch;
    const auto stretched = static_cast<int64_t>(std::ceil(static_cast<double>(frames) * pitch)) +
                           static_cast<int64_t>(401 * std::max(1.0, pitch)) - from;
    std::vector<StereoFrame> out(static_cast<size_t>(stretched));
    aswf::ReadStretched(*stream, static_cast<int32_t>(from), static_cast<int32_t>(stretched),
                        out.data());
    std::vector<double> left(out.size());
    for (size_t i = 0; i < out.size(); ++i) left[i] = out[i].left;
    return measure::IdealResample(left, from, pitch, frames);
}

struct Figures {
    double spurious, foldBack, foldBackAlone, aboveEdge, cents, levelDb, preEcho;
};

struct Files {
    aswf::test::TempDir dir;
    std::string sweep = dir.Path("sweep.wav"), tone = dir.Path("tone.wav");
    std::string piano = dir.Path("piano.wav"), drums = dir.Path("drums.wav");
    explicit Files(const Signals& s) {
        measure::WriteFloatWav(sweep, s.sweepSamples);
        measure::WriteFloatWav(tone, s.tone);
        measure::WriteFloatWav(piano, s.piano);
        measure::WriteFloatWav(drums, s.drums);
    }
};

// The two references: the exact engine's stretched signal, and the same
// stretch read from where the high engine's pitch stage starts it, each
// followed by the ideal resampler. The high engine against the second shows
// what its resampler adds; the exact engine against the first, what linear
// interpolation adds.
enum Engine { kExact, kHigh, kReference, kHighGridReference, kEngineCount };
const char* const kEngineNames[] = {"exact", "high", "stretch + ideal",
                                    "stretch from the high grid + ideal"};

Figures Measure(const Signals& s, const Files& f, Engine engine, int semitones) {
    const double pitch = Ratio(semitones);
    const double speed = 1.0 / pitch;
    auto render = [&](const std::string& path, size_t frames) {
        if (engine == kReference)
            return Reference(path, speed, pitch, static_cast<int64_t>(frames), 0);
        if (engine == kHighGridReference) {
            return Reference(path, speed, pitch, static_cast<int64_t>(frames),
                             1 - aswf::ResamplerTaps(pitch) / 2);
        }
        return Render(path, engine == kHigh ? ASWF_QUALITY_HIGH : ASWF_QUALITY_EXACT, speed, pitch,
                      static_cast<int64_t>(frames));
    };
    Figures out{};
    const auto sweep = render(f.sweep, s.sweepSamples.size());
    out.spurious = measure::SpuriousDb(sweep, {&s.sweep, pitch, 1.0});
    out.foldBack = measure::FoldBackDb(sweep, {&s.sweep, pitch, 1.0});
    // The resampler alone: speed 1 bypasses the stretch, and the tempo
    // rises with the key.
    const auto aloneFrames =
        static_cast<int64_t>(static_cast<double>(s.sweepSamples.size()) / pitch);
    const auto alone =
        engine >= kReference
            ? measure::IdealResample(s.sweepSamples, 0, pitch, aloneFrames)
            : Render(f.sweep, engine == kHigh ? ASWF_QUALITY_HIGH : ASWF_QUALITY_EXACT, 1.0, pitch,
                     aloneFrames);
    out.foldBackAlone = measure::FoldBackDb(alone, {&s.sweep, pitch, pitch});
    out.aboveEdge = measure::AboveEdgeDb(render(f.piano, s.piano.size()), kPianoEdgeHz * pitch);
    const auto tone =
        measure::MeasureTone(render(f.tone, s.tone.size()), kToneHz * pitch, kToneAmplitude);
    out.cents = tone.cents;
    out.levelDb = tone.levelDb;
    out.preEcho = measure::PreEchoDb(render(f.drums, s.drums.size()), s.drums, s.onsets);
    return out;
}

std::string Cell(double db) {
    if (std::isnan(db)) return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

std::string Cell2(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.3f", v);
    return text;
}

void PrintQuality(const Signals& s) {
    const Files files(s);
    std::vector<std::vector<Figures>> all(kEngineCount);
    for (int e = 0; e < kEngineCount; ++e) {
        for (int st : kSemitones) {
            std::fprintf(stderr, "  %s, %+d semitones\n", kEngineNames[e], st);
            all[e].push_back(Measure(s, files, static_cast<Engine>(e), st));
        }
    }
    struct Row {
        const char* name;
        double Figures::*field;
        bool signedValue;
    };
    const Row rows[] = {
        {"spurious energy on the sweep, dB", &Figures::spurious, false},
        {"fold-back above half the rate, dB", &Figures::foldBack, false},
        {"fold-back, resampler alone (speed 1), dB", &Figures::foldBackAlone, false},
        {"energy above the shifted 8 kHz edge, dB", &Figures::aboveEdge, false},
        {"tone: pitch error, cents", &Figures::cents, true},
        {"tone: level change, dB", &Figures::levelDb, true},
        {"30 ms before a drum hit, dB", &Figures::preEcho, false}};
    std::printf("| figure | engine |");
    for (int st : kSemitones) std::printf(" %+d |", st);
    std::printf("\n|---|---|");
    for (size_t k = 0; k < std::size(kSemitones); ++k) std::printf("---:|");
    std::printf("\n");
    for (const Row& row : rows) {
        for (int e = 0; e < kEngineCount; ++e) {
            std::printf("| %s | %s |", e == 0 ? row.name : "", kEngineNames[e]);
            for (const Figures& f : all[e]) {
                const double v = f.*row.field;
                std::printf(" %s |", row.signedValue ? Cell2(v).c_str() : Cell(v).c_str());
            }
            std::printf("\n");
        }
    }
    std::printf("\n");
}

// Seconds of output per second of CPU, best of three, for a render of the
// whole programme front to back through the pitch stage. With the tempo
// kept the output lasts as long as the programme; the resampler alone
// (speed 1) makes 1 / pitch as much, and its figure is per second of that
// output, the unit in which it serves a key change.
double Speed(const std::string& path, int32_t quality, double speed, double pitch) {
    double best = 1e30;
    int64_t frames = 0;
    int32_t rate = 1;
    for (int round = 0; round < 3; ++round) {
        auto stream = Open(path);
        stream->quality = static_cast<aswf::Quality>(quality);
        stream->stretch.settings.speed = speed;
        stream->pitch.settings.ratio = pitch;
        frames = static_cast<int64_t>(stream->source.frameCount / (speed * pitch));
        rate = stream->source.sampleRate;
        std::vector<StereoFrame> out(4096);
        const auto start = std::chrono::steady_clock::now();
        for (int64_t at = 0; at < frames; at += 4096) {
            aswf::ReadPitched(*stream, static_cast<int32_t>(at), 4096, out.data());
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return static_cast<double>(frames) / rate / best;
}

void PrintSpeed() {
    aswf::test::TempDir dir;
    const std::string path = dir.Path("programme.wav");
    if (!bench::WriteBenchWav(path)) std::exit(1);
    std::printf("| x real time, 44.1 kHz stereo, one core | engine |");
    for (int st : kSemitones) std::printf(" %+d |", st);
    std::printf("\n|---|---|");
    for (size_t k = 0; k < std::size(kSemitones); ++k) std::printf("---:|");
    std::printf("\n");
    const char* what[] = {"key change, tempo kept", "resampler alone (speed 1)"};
    for (int alone = 0; alone < 2; ++alone) {
        for (int32_t quality : {ASWF_QUALITY_EXACT, ASWF_QUALITY_HIGH}) {
            std::printf("| %s | %s |", quality == ASWF_QUALITY_EXACT ? what[alone] : "",
                        quality == ASWF_QUALITY_EXACT ? "exact" : "high");
            for (int st : kSemitones) {
                const double pitch = Ratio(st);
                std::printf(" %.0f |", Speed(path, quality, alone != 0 ? 1.0 : 1.0 / pitch, pitch));
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }
    std::printf("\n");
}

int MeasureFile(const std::string& signal, int semitones, const std::string& path) {
    std::vector<double> out;
    if (!measure::ReadWavLeft(path, &out)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const Signals s;
    const double pitch = Ratio(semitones);
    if (signal == "sweep") {
        std::printf("%s %s\n", Cell(measure::SpuriousDb(out, {&s.sweep, pitch, 1.0})).c_str(),
                    Cell(measure::FoldBackDb(out, {&s.sweep, pitch, 1.0})).c_str());
    } else if (signal == "piano") {
        std::printf("%s\n", Cell(measure::AboveEdgeDb(out, kPianoEdgeHz * pitch)).c_str());
    } else if (signal == "tone") {
        const auto tone = measure::MeasureTone(out, kToneHz * pitch, kToneAmplitude);
        std::printf("%s %s\n", Cell2(tone.cents).c_str(), Cell2(tone.levelDb).c_str());
    } else if (signal == "drums") {
        std::printf("%s\n", Cell(measure::PreEchoDb(out, s.drums, s.onsets)).c_str());
    } else {
        std::fprintf(stderr, "no signal %s\n", signal.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--signals") == 0) {
        const Signals s;
        const std::string dir = argv[2];
        const bool ok = measure::WriteFloatWav(dir + "/sweep.wav", s.sweepSamples) &&
                        measure::WriteFloatWav(dir + "/tone.wav", s.tone) &&
                        measure::WriteFloatWav(dir + "/piano.wav", s.piano) &&
                        measure::WriteFloatWav(dir + "/drums.wav", s.drums);
        return ok ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0) {
        return MeasureFile(argv[2], std::atoi(argv[3]), argv[4]);
    }
    const bool speed = !(argc == 2 && std::strcmp(argv[1], "--no-speed") == 0);
    if (argc > 2 || (argc == 2 && speed && std::strcmp(argv[1], "--speed") != 0)) {
        std::fprintf(stderr,
                     "usage: aswf_quality_pitch [--no-speed | --speed]\n"
                     "       aswf_quality_pitch --signals DIR\n"
                     "       aswf_quality_pitch --measure sweep|tone|piano|drums SEMITONES FILE\n");
        return 2;
    }
    if (speed) PrintSpeed();
    if (argc == 2 && std::strcmp(argv[1], "--speed") == 0) return 0;
    PrintQuality(Signals());
    return 0;
}
