// The self-sorting transform's AVX2 form. This unit alone is compiled for
// AVX2, and it is only called after the processor has been asked, so the
// library still runs where SSE2 is all there is.
#include "core/fast_fft_kernels.h"

#if ASWF_FAST_FFT_X86

#include "core/fast_fft_stages.h"

namespace aswf::fastfft {

#if defined(__AVX2__)

namespace {

typedef double Quad __attribute__((vector_size(32)));

template <>
struct Lanes<Quad> {
    static constexpr int32_t kWidth = 4;
    static Quad Splat(double x) { return Quad{x, x, x, x}; }
    // Lane l of yr holds output r of butterfly p + l, which goes to
    // 4 (p + l) + r: a 4 x 4 transposition.
    static void StoreFour(double* to, Quad y0, Quad y1, Quad y2, Quad y3) {
        const Quad t0 = __builtin_shufflevector(y0, y1, 0, 4, 2, 6);
        const Quad t1 = __builtin_shufflevector(y0, y1, 1, 5, 3, 7);
        const Quad t2 = __builtin_shufflevector(y2, y3, 0, 4, 2, 6);
        const Quad t3 = __builtin_shufflevector(y2, y3, 1, 5, 3, 7);
        Store(to, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
        Store(to + 4, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
        Store(to + 8, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
        Store(to + 12, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
    }
};

}  // namespace

void TransformAvx2(const Arrays& arrays, bool inverse) { Transform<Quad>(arrays, inverse); }

#else

// Built without AVX2 code generation: never selected, since the dispatch
// asks the processor first; kept so that the symbol always exists.
void TransformAvx2(const Arrays& arrays, bool inverse) { TransformPlain(arrays, inverse); }

#endif  // __AVX2__

}  // namespace aswf::fastfft

#endif  // ASWF_FAST_FFT_X86
