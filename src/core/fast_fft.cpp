#include "core/fast_fft.h"

#include "core/fast_fft_kernels.h"
#include "core/fast_fft_stages.h"
#include "core/maths.h"

namespace aswf {

namespace fastfft {

void TransformPlain(const Arrays& arrays, bool inverse) { Transform<double>(arrays, inverse); }

#if ASWF_FAST_FFT_PAIRS

namespace {

// Two doubles as one vector: the compiler maps each operator onto the
// target's 128-bit unit lane by lane, as the IEEE operation the plain form
// performs on one double, so one body serves SSE2, SIMD128 and Advanced
// SIMD.
typedef double Pair __attribute__((vector_size(16)));

template <>
struct Lanes<Pair> {
    static constexpr int32_t kWidth = 2;
    static Pair Splat(double x) { return Pair{x, x}; }
    // Lane l of yr holds output r of butterfly p + l, which goes to 4 (p + l) + r.
    static void StoreFour(double* to, Pair y0, Pair y1, Pair y2, Pair y3) {
        Store(to, __builtin_shufflevector(y0, y1, 0, 2));
        Store(to + 2, __builtin_shufflevector(y2, y3, 0, 2));
        Store(to + 4, __builtin_shufflevector(y0, y1, 1, 3));
        Store(to + 6, __builtin_shufflevector(y2, y3, 1, 3));
    }
};

}  // namespace

void TransformPairs(const Arrays& arrays, bool inverse) { Transform<Pair>(arrays, inverse); }

#endif  // ASWF_FAST_FFT_PAIRS

}  // namespace fastfft

namespace {

bool HasAvx2() {
#if ASWF_FAST_FFT_X86 && defined(__GNUC__)
    // libgcc reads the processor's features when the library is loaded;
    // this only reads them back (see stretch/alignment.cpp).
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

#if ASWF_FAST_FFT_NEON
constexpr FftKernel kWidestKernel = FftKernel::kNeon;
#elif ASWF_FAST_FFT_SIMD128
constexpr FftKernel kWidestKernel = FftKernel::kSimd128;
#else
constexpr FftKernel kWidestKernel = FftKernel::kAvx2;
#endif

// The form a request gets: itself where available, else the 128-bit form
// of this build, else the plain one.
FftKernel Resolve(FftKernel kernel) {
    if (FftKernelAvailable(kernel)) return kernel;
#if ASWF_FAST_FFT_X86
    if (kernel != FftKernel::kPlain) return FftKernel::kSse2;
#elif ASWF_FAST_FFT_SIMD128
    if (kernel != FftKernel::kPlain) return FftKernel::kSimd128;
#elif ASWF_FAST_FFT_NEON
    if (kernel != FftKernel::kPlain) return FftKernel::kNeon;
#endif
    return FftKernel::kPlain;
}

void Run(const FastFftPlan& plan, double* real, double* imaginary, bool inverse) {
    if (plan.n == 0) return;
    const fastfft::Arrays arrays{plan.n, plan.tables, real, imaginary, plan.scratch};
    switch (plan.kernel) {
#if ASWF_FAST_FFT_X86
        case FftKernel::kAvx2:
            fastfft::TransformAvx2(arrays, inverse);
            return;
#endif
#if ASWF_FAST_FFT_PAIRS
        case FftKernel::kSse2:
        case FftKernel::kSimd128:
        case FftKernel::kNeon:
            fastfft::TransformPairs(arrays, inverse);
            return;
#endif
        default:
            fastfft::TransformPlain(arrays, inverse);
            return;
    }
}

// cos and sin of 2 pi k/n for 0 <= k < 3n/4, the angles the tables hold.
// x = 2k/n and the arguments below are exact, so the symmetries of the
// circle hold bit for bit (sin of k and of n/2 - k are one value).
struct Unit {
    double cosine;
    double sine;
};

Unit UnitAt(int32_t k, int32_t n) {
    const double x = static_cast<double>(2 * k) / static_cast<double>(n);
    const double sine = x <= 1.0 ? SinPiFolded(x) : -SinPiFolded(x - 1.0);
    // cos(pi x) = sin(pi (1/2 - x)), with 1/2 - x in (-1, 1/2].
    return Unit{SinPiFolded(0.5 - x), sine};
}

}  // namespace

bool IsFastFftLength(int32_t n) {
    return n >= kFastFftMinLength && n <= kFastFftMaxLength && (n & (n - 1)) == 0;
}

// The stages with more than one butterfly per sequence hold 6m each, m =
// n/4, n/16, ...: less than 2n in all.
size_t FastFftTableSize(int32_t n) { return IsFastFftLength(n) ? 2 * static_cast<size_t>(n) : 0; }

size_t FastFftScratchSize(int32_t n) {
    return IsFastFftLength(n) ? 2 * static_cast<size_t>(n) + fastfft::kScratchGap : 0;
}

void MakeFastFftTables(int32_t n, double* tables) {
    if (!IsFastFftLength(n)) return;
    // Stage by stage as RunStages meets them: stride s, m butterflies per
    // sequence, butterfly p turning output r by r p s / n of a turn.
    double* table = tables;
    for (int32_t s = 1; n / (4 * s) > 1; s *= 4) {
        const int32_t m = n / (4 * s);
        for (int32_t p = 0; p < m; ++p) {
            for (int32_t r = 1; r <= 3; ++r) {
                const Unit w = UnitAt(r * p * s, n);
                table[(2 * r - 2) * m + p] = w.cosine;
                table[(2 * r - 1) * m + p] = w.sine;
            }
        }
        table += 6 * m;
    }
}

bool FftKernelAvailable(FftKernel kernel) {
    switch (kernel) {
        case FftKernel::kPlain:
            return true;
        case FftKernel::kSse2:
#if ASWF_FAST_FFT_X86
            return true;
#else
            return false;
#endif
        case FftKernel::kAvx2:
            return HasAvx2();
        case FftKernel::kSimd128:
#if ASWF_FAST_FFT_SIMD128
            return true;
#else
            return false;
#endif
        case FftKernel::kNeon:
#if ASWF_FAST_FFT_NEON
            return true;
#else
            return false;
#endif
    }
    return false;
}

FastFftPlan FastFftPlanOver(int32_t n, const double* tables, double* scratch) {
    return FastFftPlanOver(n, tables, scratch, kWidestKernel);
}

FastFftPlan FastFftPlanOver(int32_t n, const double* tables, double* scratch, FftKernel kernel) {
    if (!IsFastFftLength(n) || tables == nullptr || scratch == nullptr) {
        return FastFftPlan{0, nullptr, nullptr, FftKernel::kPlain};
    }
    return FastFftPlan{n, tables, scratch, Resolve(kernel)};
}

void FastFftForward(const FastFftPlan& plan, double* real, double* imaginary) {
    Run(plan, real, imaginary, false);
}

void FastFftInverse(const FastFftPlan& plan, double* real, double* imaginary) {
    Run(plan, real, imaginary, true);
}

void FastFftForwardPair(const FastFftPlan& plan, double* left, double* right,
                        const FftPairSpectra& out) {
    if (plan.n == 0) return;
    const int32_t n = plan.n;
    Run(plan, left, right, false);
    const double* real = left;
    const double* imaginary = right;
    for (int32_t k = 0; k <= n / 2; ++k) {
        const int32_t j = (n - k) & (n - 1);
        out.leftRe[k] = 0.5 * (real[k] + real[j]);
        out.leftIm[k] = 0.5 * (imaginary[k] - imaginary[j]);
        out.rightRe[k] = 0.5 * (imaginary[k] + imaginary[j]);
        out.rightIm[k] = 0.5 * (real[j] - real[k]);
    }
}

void FastFftInversePair(const FastFftPlan& plan, const FftPairSpectra& in, double* left,
                        double* right) {
    if (plan.n == 0) return;
    const int32_t n = plan.n;
    for (int32_t k = 0; k <= n / 2; ++k) {
        left[k] = in.leftRe[k] - in.rightIm[k];
        right[k] = in.leftIm[k] + in.rightRe[k];
        if (k > 0 && k < n / 2) {
            left[n - k] = in.leftRe[k] + in.rightIm[k];
            right[n - k] = in.rightRe[k] - in.leftIm[k];
        }
    }
    Run(plan, left, right, true);
}

}  // namespace aswf
