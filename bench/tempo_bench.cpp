// The stretch stage, and the stretch and pitch stages together, over the
// 60-second programme, in seconds of the file per second of CPU on one
// core; and the alignment search alone on each kernel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_signal.h"
#include "chain/open.h"
#include "core/stream.h"
#include "pitch/pitch.h"
#include "stretch/alignment.h"
#include "stretch/stretch.h"
#include "wav_builder.h"

namespace {

using aswf::StereoFrame;

struct Programme {
    aswf::test::TempDir dir;
    std::string path = dir.Path("programme.wav");
    Programme() { aswf::bench::WriteBenchWav(path); }
};

const Programme& SharedProgramme() {
    static const Programme programme;  // written once per run; never changed
    return programme;
}

constexpr int32_t kRequest = 4096;

// Renders the output that the whole file makes at the given settings.
void RunChain(benchmark::State& state, double speed, double pitch, bool throughPitch,
              aswf::Quality quality = aswf::Quality::kExact) {
    auto stream = std::make_unique<aswf::AswfStream>();
    if (aswf::OpenStream(*stream, SharedProgramme().path.c_str()) != aswf::OpenResult::kOpened) {
        state.SkipWithError("cannot open the programme");
        return;
    }
    stream->quality = quality;
    stream->stretch.settings.speed = speed;
    stream->pitch.settings.ratio = pitch;
    const double fileFrames = static_cast<double>(stream->source.frameCount);
    const auto outFrames =
        static_cast<int32_t>(fileFrames / (throughPitch ? speed * pitch : speed));
    std::vector<StereoFrame> out(kRequest);
    for (auto _ : state) {
        stream->stretch.reset = true;
        for (int32_t position = 0; position < outFrames; position += kRequest) {
            if (throughPitch) {
                aswf::ReadPitched(*stream, position, kRequest, out.data());
            } else {
                aswf::ReadStretched(*stream, position, kRequest, out.data());
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(
        fileFrames / stream->source.sampleRate * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_StretchTempo125(benchmark::State& state) { RunChain(state, 1.25, 1.0, false); }
void BM_KeyAndTempo(benchmark::State& state) { RunChain(state, 1.25 / 1.12, 1.12, true); }
BENCHMARK(BM_StretchTempo125)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyAndTempo)->Unit(benchmark::kMillisecond);

// The stretch stage alone in the high-quality engine: at tempo 0.5 and 1.25,
// and as a key 3 semitones down stretches (speed 2^(3/12) at pitch 2^(-3/12)).
void BM_HighStretch(benchmark::State& state) {
    const double down3 = 0.8408964152537145;
    const double speed = state.range(0) == 0 ? 0.5 : state.range(0) == 1 ? 1.25 : 1.0 / down3;
    RunChain(state, speed, state.range(0) == 2 ? down3 : 1.0, false, aswf::Quality::kHigh);
}
BENCHMARK(BM_HighStretch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One block's search (S 1323, P 882) at many places of the programme.
void BM_AlignmentSearch(benchmark::State& state) {
    const auto kernel = static_cast<aswf::AlignmentKernel>(state.range(0));
    const bool earlyExit = state.range(1) != 0;
    if (!aswf::AlignmentKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    const int32_t rate = aswf::bench::kBenchRate;
    const auto signal = aswf::bench::MusicLikeSignal(rate, 10 * rate);
    const auto* frames = reinterpret_cast<const StereoFrame*>(signal.data());
    std::vector<int32_t> places;
    for (int32_t at = 0; at + 3 * 3969 < 10 * rate; at += 2205) places.push_back(at);
    size_t next = 0;
    for (auto _ : state) {
        const int32_t at = places[next];
        next = (next + 1) % places.size();
        // The tail continues a block whose input began 2205 frames earlier,
        // as in a forward read at speed 1.25.
        benchmark::DoNotOptimize(aswf::FindAlignmentWith(frames + at + 1764, frames + at + 2205,
                                                         882, 1323, kernel, earlyExit));
    }
    // Each block is 1764 stretched frames, 2205 frames of the file at speed 1.25.
    state.counters["x_realtime"] = benchmark::Counter(
        2205.0 / rate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AlignmentSearch)
    ->ArgNames({"kernel", "early_exit"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
