#include "core/fft.h"

#include <cmath>
#include <utility>

#include "core/fft_parts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aswf {
namespace {

using fft::AngleStep;
using fft::Butterfly;
using fft::ForEachSwap;
using fft::IsTransformLength;

#if defined(__SSE2__)

// Two butterflies side by side, one per lane: the lane operations are the
// scalar Butterfly's, so each lane rounds exactly as the scalar form does.
struct Lanes {
    __m128d re;
    __m128d im;
};

inline Lanes Load(const double* real, const double* imaginary, int32_t at) {
    return Lanes{_mm_loadu_pd(real + at), _mm_loadu_pd(imaginary + at)};
}

inline void Store(double* real, double* imaginary, int32_t at, Lanes v) {
    _mm_storeu_pd(real + at, v.re);
    _mm_storeu_pd(imaginary + at, v.im);
}

inline void Butterfly2(Lanes& q, Lanes& p, __m128d wr, __m128d wi) {
    const __m128d tr = _mm_sub_pd(_mm_mul_pd(p.re, wr), _mm_mul_pd(p.im, wi));
    const __m128d ti = _mm_add_pd(_mm_mul_pd(p.im, wr), _mm_mul_pd(p.re, wi));
    p.re = _mm_sub_pd(q.re, tr);
    p.im = _mm_sub_pd(q.im, ti);
    q.re = _mm_add_pd(q.re, tr);
    q.im = _mm_add_pd(q.im, ti);
}

inline Lanes Scaled(Lanes v, __m128d scale) {
    return Lanes{_mm_mul_pd(v.re, scale), _mm_mul_pd(v.im, scale)};
}

// Stages 1 and 2 together, one group of four at a time. Lanes pair the
// elements that meet in each butterfly; unpacking regroups them between the
// stages, and the second stage leaves them in storage order.
void FirstTwoStages(double* real, double* imaginary, int32_t n, const double* cosines,
                    const double* sines) {
    const __m128d w1r = _mm_set1_pd(cosines[0]);
    const __m128d w1i = _mm_set1_pd(sines[0]);
    const __m128d w2r = _mm_loadu_pd(cosines + 1);
    const __m128d w2i = _mm_loadu_pd(sines + 1);
    for (int32_t g = 0; g < n; g += 4) {
        const Lanes low = Load(real, imaginary, g);
        const Lanes high = Load(real, imaginary, g + 2);
        Lanes q{_mm_unpacklo_pd(low.re, high.re), _mm_unpacklo_pd(low.im, high.im)};  // 0, 2
        Lanes p{_mm_unpackhi_pd(low.re, high.re), _mm_unpackhi_pd(low.im, high.im)};  // 1, 3
        Butterfly2(q, p, w1r, w1i);
        Lanes q2{_mm_unpacklo_pd(q.re, p.re), _mm_unpacklo_pd(q.im, p.im)};  // 0, 1
        Lanes p2{_mm_unpackhi_pd(q.re, p.re), _mm_unpackhi_pd(q.im, p.im)};  // 2, 3
        Butterfly2(q2, p2, w2r, w2i);
        Store(real, imaginary, g, q2);
        Store(real, imaginary, g + 2, p2);
    }
}

// Stages of half-span h and 2h together: each group of 4h elements goes
// through both while it is in registers. A product by scale, when given,
// follows the last butterfly of each element, as the separate pass would.
template <bool kScaled>
void TwoStages(double* real, double* imaginary, int32_t n, int32_t h, const double* cosines,
               const double* sines, __m128d scale) {
    const double* w1r = cosines + (h - 1);
    const double* w1i = sines + (h - 1);
    const double* w2r = cosines + (2 * h - 1);
    const double* w2i = sines + (2 * h - 1);
    for (int32_t group = 0; group < n; group += 4 * h) {
        double* re = real + group;
        double* im = imaginary + group;
        for (int32_t k = 0; k < h; k += 2) {
            Lanes a = Load(re, im, k);
            Lanes b = Load(re, im, k + h);
            Lanes c = Load(re, im, k + 2 * h);
            Lanes d = Load(re, im, k + 3 * h);
            const __m128d xr = _mm_loadu_pd(w1r + k);
            const __m128d xi = _mm_loadu_pd(w1i + k);
            Butterfly2(a, b, xr, xi);
            Butterfly2(c, d, xr, xi);
            Butterfly2(a, c, _mm_loadu_pd(w2r + k), _mm_loadu_pd(w2i + k));
            Butterfly2(b, d, _mm_loadu_pd(w2r + k + h), _mm_loadu_pd(w2i + k + h));
            if constexpr (kScaled) {
                a = Scaled(a, scale);
                b = Scaled(b, scale);
                c = Scaled(c, scale);
                d = Scaled(d, scale);
            }
            Store(re, im, k, a);
            Store(re, im, k + h, b);
            Store(re, im, k + 2 * h, c);
            Store(re, im, k + 3 * h, d);
        }
    }
}

template <bool kScaled>
void OneStage(double* real, double* imaginary, int32_t n, int32_t h, const double* cosines,
              const double* sines, __m128d scale) {
    const double* wr = cosines + (h - 1);
    const double* wi = sines + (h - 1);
    for (int32_t group = 0; group < n; group += 2 * h) {
        double* re = real + group;
        double* im = imaginary + group;
        for (int32_t k = 0; k < h; k += 2) {
            Lanes q = Load(re, im, k);
            Lanes p = Load(re, im, k + h);
            Butterfly2(q, p, _mm_loadu_pd(wr + k), _mm_loadu_pd(wi + k));
            if constexpr (kScaled) {
                q = Scaled(q, scale);
                p = Scaled(p, scale);
            }
            Store(re, im, k, q);
            Store(re, im, k + h, p);
        }
    }
}

void ScalePass(double* real, double* imaginary, int32_t n, __m128d scale) {
    for (int32_t i = 0; i < n; i += 2)
        Store(real, imaginary, i, Scaled(Load(real, imaginary, i), scale));
}

// The stages of half-span from ... below until, over n elements, in pairs
// where two remain and alone otherwise; from is 1 or a power of two >= 4.
// The scale, when asked for, goes with the last of them.
void StageRange(double* real, double* imaginary, int32_t n, int32_t from, int32_t until,
                const double* cosines, const double* sines, bool scaled, __m128d scale) {
    int32_t h = from;
    if (h == 1) {
        FirstTwoStages(real, imaginary, n, cosines, sines);
        h = 4;
        if (h >= until) {
            if (scaled) ScalePass(real, imaginary, n, scale);
            return;
        }
    }
    for (; 4 * h <= until; h *= 4) {
        if (scaled && 4 * h == until) {
            TwoStages<true>(real, imaginary, n, h, cosines, sines, scale);
        } else {
            TwoStages<false>(real, imaginary, n, h, cosines, sines, scale);
        }
    }
    if (h < until) {
        if (scaled) {
            OneStage<true>(real, imaginary, n, h, cosines, sines, scale);
        } else {
            OneStage<false>(real, imaginary, n, h, cosines, sines, scale);
        }
    }
}

// Every stage whose groups fit a chunk runs chunk by chunk while the chunk
// stays in the first-level cache; the wider stages then run over the whole
// array. Groups never straddle a chunk, so each butterfly still meets the
// same operands. n >= 4.
constexpr int32_t kChunk = 1024;

void Stages(double* real, double* imaginary, int32_t n, const double* cosines, const double* sines,
            bool scaled, double scaleValue) {
    const __m128d scale = _mm_set1_pd(scaleValue);
    const int32_t chunk = n < kChunk ? n : kChunk;
    for (int32_t base = 0; base < n; base += chunk) {
        StageRange(real + base, imaginary + base, chunk, 1, chunk, cosines, sines,
                   scaled && chunk == n, scale);
    }
    if (chunk < n) StageRange(real, imaginary, n, chunk, n, cosines, sines, scaled, scale);
}

#endif  // __SSE2__

}  // namespace

void MakeFftTwiddles(int32_t n, int32_t direction, double* cosines, double* sines) {
    if (!IsTransformLength(n)) return;
    for (int32_t half = 1; half < n; half *= 2) {
        const double step = AngleStep(direction, half);
        double theta = 0.0;
        for (int32_t k = 0; k < half; ++k) {
            cosines[half - 1 + k] = std::cos(theta);
            sines[half - 1 + k] = std::sin(theta);
            theta = theta + step;
        }
    }
}

void MakeFftReversal(int32_t n, int32_t* reversal) {
    if (!IsTransformLength(n)) return;
    for (int32_t i = 0; i < n; ++i) reversal[i] = i;
    ForEachSwap(n, [&](int32_t i, int32_t j) { std::swap(reversal[i], reversal[j]); });
}

void FftReorderedWithPlan(double* real, double* imaginary, int32_t n, int32_t direction,
                          const FftPlan& plan) {
    if (!IsTransformLength(n)) return;
    // x * (1/n) equals x / n for every x when n is a power of two: 1/n is
    // exact, and both operations round the same real number x * 2^-log2(n).
    const bool scaled = direction == 1;
    const double scale = 1.0 / static_cast<double>(n);
#if defined(__SSE2__)
    if (n >= 4) {
        Stages(real, imaginary, n, plan.cosines, plan.sines, scaled, scale);
        return;
    }
#endif
    // The butterflies of one stage touch disjoint pairs, so visiting them
    // group by group (k innermost, unit stride) changes no value.
    for (int32_t half = 1; half < n; half *= 2) {
        const double* wr = plan.cosines + (half - 1);
        const double* wi = plan.sines + (half - 1);
        for (int32_t group = 0; group < n; group += 2 * half) {
            double* re = real + group;
            double* im = imaginary + group;
            for (int32_t k = 0; k < half; ++k) Butterfly(re, im, k, k + half, wr[k], wi[k]);
        }
    }
    if (scaled) {
        for (int32_t i = 0; i < n; ++i) {
            real[i] = real[i] * scale;
            imaginary[i] = imaginary[i] * scale;
        }
    }
}

}  // namespace aswf
