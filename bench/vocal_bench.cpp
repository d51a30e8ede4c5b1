// The vocal stage over a minute of stereo audio at 44.1 kHz, read forward in
// 4096-frame requests as a host plays it, and the 4096-point transform alone
// in both forms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chain/open.h"
#include "core/fft.h"
#include "core/fft_reference.h"
#include "vocal/centre_mask.h"
#include "vocal/vocal_stage.h"
#include "wav_builder.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 60;
constexpr int32_t kRequest = 4096;

// A centre voice over two hard-panned parts and a little noise, so that the
// mask meets every kind of bin.
std::vector<double> Mix(int32_t frames) {
    const auto voice = aswf::test::Sine(kRate, frames, 1, 220.0, 220.0, 0.3);
    const auto sides = aswf::test::Sine(kRate, frames, 2, 330.0, 1250.0, 0.25);
    const auto noise = aswf::test::Noise(frames, 2, 0.05, 7);
    std::vector<double> mix(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
        mix[2 * i] = voice[i] + sides[2 * i] + noise[2 * i];
        mix[2 * i + 1] = voice[i] + sides[2 * i + 1] + noise[2 * i + 1];
    }
    return mix;
}

void VocalStage(benchmark::State& state) {
    aswf::test::TempDir dir;
    const int32_t frames = kRate * kSeconds;
    const std::string path =
        dir.Write("mix.wav", aswf::test::MakeWav({1, 2, kRate, 16}, Mix(frames)));
    aswf::AswfStream stream{};
    if (aswf::OpenStream(stream, path.c_str()) != aswf::OpenResult::kOpened) {
        state.SkipWithError("cannot open the test file");
        return;
    }
    stream.vocal.settings.mode = static_cast<int32_t>(state.range(0));
    stream.quality = static_cast<aswf::Quality>(state.range(1));
    std::vector<aswf::StereoFrame> out(kRequest);
    for (auto _ : state) {
        stream.vocal.reset = true;
        for (int32_t position = 0; position < frames; position += kRequest) {
            aswf::ReadVocal(stream, position, kRequest, out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
// quality 0 the exact engine, 1 the high-quality one.
BENCHMARK(VocalStage)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"mode", "quality"})
    ->Unit(benchmark::kMillisecond);

// The transform's arrays as the stage lays them out in its scratch.
template <bool kTables>
void Transform(benchmark::State& state) {
    const int32_t n = 4096;
    std::vector<double> tables(aswf::CentreTableSize(n));
    std::vector<int32_t> indices(aswf::CentreIndexSize(n));
    std::vector<double> scratch(aswf::CentreScratchSize(n));
    aswf::MakeCentreTables(n, tables.data(), indices.data());
    const aswf::CentreWork work =
        aswf::CentreWorkOver(n, tables.data(), indices.data(), scratch.data());
    double* re = work.real;
    double* im = work.imaginary;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int32_t i = 0; i < n; ++i) {
        re[i] = uniform(random);
        im[i] = uniform(random);
    }
    for (auto _ : state) {
        if constexpr (kTables) {
            aswf::FftWithPlan(re, im, n, 1, work.forward);
        } else {
            aswf::FftReference(re, im, n, 1);
        }
        // Keeps the data at a steady scale: each forward pass divides the
        // norm by sqrt(n).
        for (int32_t i = 0; i < n; ++i) {
            re[i] *= 64.0;
            im[i] *= 64.0;
        }
        benchmark::DoNotOptimize(re);
    }
}
BENCHMARK(Transform<true>)->Name("Fft4096/tables")->Unit(benchmark::kNanosecond);
BENCHMARK(Transform<false>)->Name("Fft4096/plain")->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
