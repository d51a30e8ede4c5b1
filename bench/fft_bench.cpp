// The transforms at the sizes the stages use (4096 points: the exact vocal
// block and the tonal stretch's frames; 16384: the high vocal block): the
// self-sorting transform on each form, beside the bit-reversal transform
// as the vocal stages run it (input gathered into reversed order, then the
// stages), and the two-real-signal helper. Every case is a forward
// transform of one complex block of n.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/fast_fft.h"
#include "core/fft.h"

namespace {

// The real and imaginary parts in one array with a gap between them, as
// the vocal stages lay them out: parts exactly a power of two apart would
// share the first-level cache's sets.
constexpr size_t kGap = 64;

struct Block {
    explicit Block(int32_t n)
        : input(2 * static_cast<size_t>(n)),
          parts(2 * static_cast<size_t>(n) + kGap),
          re(parts.data()),
          im(parts.data() + n + kGap) {
        std::mt19937 random(3);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (double& x : input) x = uniform(random);
    }
    std::vector<double> input;  // re, then im
    std::vector<double> parts;
    double* re;
    double* im;
};

// The transform on kernel state.range(1) (0 plain, 1 SSE2, 2 AVX2,
// 3 SIMD128, 4 NEON), input copied in at each pass as a stage windows it in.
void FastFft(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const auto kernel = static_cast<aswf::FftKernel>(state.range(1));
    if (!aswf::FftKernelAvailable(kernel)) {
        state.SkipWithError("not available on this build or processor");
        return;
    }
    std::vector<double> tables(aswf::FastFftTableSize(n)), scratch(aswf::FastFftScratchSize(n));
    aswf::MakeFastFftTables(n, tables.data());
    const aswf::FastFftPlan plan = aswf::FastFftPlanOver(n, tables.data(), scratch.data(), kernel);
    Block block(n);
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) {
            block.re[i] = block.input[i];
            block.im[i] = block.input[n + i];
        }
        aswf::FastFftForward(plan, block.re, block.im);
        benchmark::DoNotOptimize(block.re);
        benchmark::DoNotOptimize(block.im);
    }
}
BENCHMARK(FastFft)
    ->ArgsProduct({{4096, 16384}, {0, 1, 2, 3, 4}})
    ->ArgNames({"n", "kernel"})
    ->Unit(benchmark::kMicrosecond);

// The bit-reversal transform: the gather into reversed order (the vocal
// stages fold it into their windowing), then its stages.
void BitReversalFft(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    std::vector<double> cosines(n - 1), sines(n - 1);
    std::vector<int32_t> reversal(n);
    aswf::MakeFftTwiddles(n, 1, cosines.data(), sines.data());
    aswf::MakeFftReversal(n, reversal.data());
    const aswf::FftPlan plan{cosines.data(), sines.data(), reversal.data()};
    Block block(n);
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) {
            block.re[i] = block.input[reversal[i]];
            block.im[i] = block.input[n + reversal[i]];
        }
        aswf::FftReorderedWithPlan(block.re, block.im, n, 1, plan);
        benchmark::DoNotOptimize(block.re);
        benchmark::DoNotOptimize(block.im);
    }
}
BENCHMARK(BitReversalFft)->Arg(4096)->Arg(16384)->ArgName("n")->Unit(benchmark::kMicrosecond);

// Two real signals of n through the helper on the fastest form: the
// transform and the separation into two half spectra.
void FastFftPair(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    std::vector<double> tables(aswf::FastFftTableSize(n)), scratch(aswf::FastFftScratchSize(n));
    aswf::MakeFastFftTables(n, tables.data());
    const aswf::FastFftPlan plan = aswf::FastFftPlanOver(n, tables.data(), scratch.data());
    const int32_t bins = n / 2 + 1;
    std::vector<double> spectra(4 * static_cast<size_t>(bins));
    const aswf::FftPairSpectra half{spectra.data(), spectra.data() + bins,
                                    spectra.data() + 2 * bins, spectra.data() + 3 * bins};
    Block block(n);
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) {
            block.re[i] = block.input[i];
            block.im[i] = block.input[n + i];
        }
        aswf::FastFftForwardPair(plan, block.re, block.im, half);
        benchmark::DoNotOptimize(spectra.data());
    }
}
BENCHMARK(FastFftPair)->Arg(4096)->Arg(16384)->ArgName("n")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
