// The equaliser over 60 seconds of 44.1 kHz audio with ten active bands,
// filtered in requests of 4096 frames as the render request does. Reports
// seconds of audio filtered per second of CPU time ("x_realtime").
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "eq/equaliser.h"
#include "wav_builder.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 60;
constexpr int32_t kFrames = kRate * kSeconds;
constexpr int32_t kRequestFrames = 4096;

// A typical ten-band curve: every band active, boosts and cuts mixed.
constexpr double kFrequenciesHz[aswf::kEqBandCount] = {31,   62,   125,  250,  500,
                                                       1000, 2000, 4000, 8000, 16000};
constexpr double kGainsDb[aswf::kEqBandCount] = {4, 3, 2, -1, -3, 1.5, 2.5, -2, 3.5, 5};
constexpr double kQs[aswf::kEqBandCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

using ApplyFunction = void (*)(aswf::AswfStream&, aswf::StereoFrame*, int32_t);

void RunEq(benchmark::State& state, ApplyFunction apply, int32_t channels) {
    auto stream = std::make_unique<aswf::AswfStream>();
    stream->source.sampleRate = kRate;
    stream->source.channels = channels;
    aswf::SetEqBands(*stream, 1, kFrequenciesHz, kGainsDb, kQs);

    const std::vector<double> noise = aswf::test::Noise(kFrames, 2, 0.5, 7);
    std::vector<aswf::StereoFrame> input(kFrames);
    std::memcpy(input.data(), noise.data(), noise.size() * sizeof(double));
    if (channels == 1) {
        for (aswf::StereoFrame& frame : input) frame.right = 0.0;
    }
    std::vector<aswf::StereoFrame> request(kRequestFrames);

    for (auto _ : state) {
        // Fresh input for every request, so the level never drifts.
        for (int32_t pos = 0; pos < kFrames; pos += kRequestFrames) {
            const int32_t n = kFrames - pos < kRequestFrames ? kFrames - pos : kRequestFrames;
            std::memcpy(request.data(), input.data() + pos, sizeof(aswf::StereoFrame) * n);
            apply(*stream, request.data(), n);
            benchmark::DoNotOptimize(request.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_EqTenBandsStereo(benchmark::State& state) { RunEq(state, aswf::ApplyEq, 2); }
void BM_EqTenBandsMono(benchmark::State& state) { RunEq(state, aswf::ApplyEq, 1); }
void BM_EqPlainTenBandsStereo(benchmark::State& state) { RunEq(state, aswf::ApplyEqPlain, 2); }

}  // namespace

BENCHMARK(BM_EqTenBandsStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqTenBandsMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqPlainTenBandsStereo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
