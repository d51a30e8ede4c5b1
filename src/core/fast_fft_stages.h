// The self-sorting transform's stages, written once over a lane type: a
// double for the plain form, two doubles (SSE2, Advanced SIMD, SIMD128) or
// four (AVX2) for the vector forms. Every lane performs the plain form's
// operations in the plain form's order, so every form gives its bits.
// Included by fast_fft.cpp and fast_fft_avx2.cpp only; everything here has
// internal linkage and uses no standard-library inline, so the AVX2 unit
// emits nothing the linker could pick in place of a baseline copy.
#pragma once

#include <cstdint>

#include "core/fast_fft_kernels.h"

namespace aswf::fastfft {
namespace {

// Lanes<V> says how wide V is, how to fill it with one value and how to
// store four vectors of consecutive butterflies interleaved (the first
// stage's outputs). Each vector form specialises it.
template <typename V>
struct Lanes;

template <>
struct Lanes<double> {
    static constexpr int32_t kWidth = 1;
    static double Splat(double x) { return x; }
    static void StoreFour(double* to, double y0, double y1, double y2, double y3) {
        to[0] = y0;
        to[1] = y1;
        to[2] = y2;
        to[3] = y3;
    }
};

template <typename V>
inline V Load(const double* from) {
    V v;
    __builtin_memcpy(&v, from, sizeof v);
    return v;
}

template <typename V>
inline void Store(double* to, V v) {
    __builtin_memcpy(to, &v, sizeof v);
}

template <typename V>
struct Complex {
    V re;
    V im;
};

template <typename V>
inline Complex<V> LoadComplex(const double* re, const double* im, int32_t at) {
    return Complex<V>{Load<V>(re + at), Load<V>(im + at)};
}

template <typename V>
inline void StoreComplex(double* re, double* im, int32_t at, Complex<V> z) {
    Store(re + at, z.re);
    Store(im + at, z.im);
}

// The radix-4 butterfly of decimation in frequency: a, b, c, d in, the
// four sums a + (-i)^(r t) ... of r = 0 ... 3 out in the same places (the
// inverse turns the other way). No product: the rotations by -i and i are
// exchanges of parts and signs.
template <typename V, bool kInverse>
inline void Butterfly(Complex<V>& a, Complex<V>& b, Complex<V>& c, Complex<V>& d) {
    const V apcR = a.re + c.re;
    const V apcI = a.im + c.im;
    const V amcR = a.re - c.re;
    const V amcI = a.im - c.im;
    const V bpdR = b.re + d.re;
    const V bpdI = b.im + d.im;
    const V bmdR = b.re - d.re;
    const V bmdI = b.im - d.im;
    a = Complex<V>{apcR + bpdR, apcI + bpdI};
    c = Complex<V>{apcR - bpdR, apcI - bpdI};
    if constexpr (kInverse) {
        b = Complex<V>{amcR - bmdI, amcI + bmdR};
        d = Complex<V>{amcR + bmdI, amcI - bmdR};
    } else {
        b = Complex<V>{amcR + bmdI, amcI - bmdR};
        d = Complex<V>{amcR - bmdI, amcI + bmdR};
    }
}

// z times e^(-i angle) forward, e^(i angle) inverse, from the angle's
// cosine and sine: one table serves both directions.
template <typename V, bool kInverse>
inline Complex<V> Rotate(Complex<V> z, V cosine, V sine) {
    if constexpr (kInverse) {
        return Complex<V>{z.re * cosine - z.im * sine, z.im * cosine + z.re * sine};
    } else {
        return Complex<V>{z.re * cosine + z.im * sine, z.im * cosine - z.re * sine};
    }
}

template <typename V>
inline Complex<V> Scaled(Complex<V> z, V scale) {
    return Complex<V>{z.re * scale, z.im * scale};
}

// The twiddles of butterfly p of a stage of m butterflies per sequence:
// the table holds cos and sin of 1, 2 and 3 times its angle, each as an
// array of m.
template <typename V>
struct Twiddles {
    V c1, s1, c2, s2, c3, s3;
};

template <typename V>
inline Twiddles<V> TwiddlesAt(const double* table, int32_t m, int32_t p) {
    return Twiddles<V>{Load<V>(table + p),         Load<V>(table + m + p),
                       Load<V>(table + 2 * m + p), Load<V>(table + 3 * m + p),
                       Load<V>(table + 4 * m + p), Load<V>(table + 5 * m + p)};
}

template <typename V>
inline Twiddles<V> SplatTwiddles(const double* table, int32_t m, int32_t p) {
    return Twiddles<V>{Lanes<V>::Splat(table[p]),         Lanes<V>::Splat(table[m + p]),
                       Lanes<V>::Splat(table[2 * m + p]), Lanes<V>::Splat(table[3 * m + p]),
                       Lanes<V>::Splat(table[4 * m + p]), Lanes<V>::Splat(table[5 * m + p])};
}

// Butterfly p's outputs r = 1, 2, 3 turn by r times its angle; butterfly 0
// turns by nothing and is left without the products, which would make
// NaN of an infinity and +0 of a -0.
template <typename V, bool kInverse>
inline void Turn(Complex<V>& b, Complex<V>& c, Complex<V>& d, const Twiddles<V>& w) {
    b = Rotate<V, kInverse>(b, w.c1, w.s1);
    c = Rotate<V, kInverse>(c, w.c2, w.s2);
    d = Rotate<V, kInverse>(d, w.c3, w.s3);
}

// One radix-4 stage of a sequence of n: s sequences, interleaved at stride
// s, of 4m points each, become 4s sequences of m. Input point q + s (p + m t)
// goes through butterfly p of sequence q and leaves as point q + s (4p + t)
// of the output, so the output is in order for the next stage and the last
// stage leaves natural order: no permutation anywhere. Lanes run along q,
// so s is a multiple of the width.
template <typename V, bool kInverse>
void StageAlongQ(const double* xr, const double* xi, double* yr, double* yi, int32_t s, int32_t m,
                 const double* table) {
    constexpr int32_t kWidth = Lanes<V>::kWidth;
    const int32_t quarter = s * m;
    for (int32_t p = 0; p < m; ++p) {
        const bool turns = p != 0;
        const Twiddles<V> w = turns ? SplatTwiddles<V>(table, m, p) : Twiddles<V>{};
        const int32_t in = s * p;
        const int32_t out = 4 * s * p;
        for (int32_t q = 0; q < s; q += kWidth) {
            Complex<V> a = LoadComplex<V>(xr, xi, in + q);
            Complex<V> b = LoadComplex<V>(xr, xi, in + q + quarter);
            Complex<V> c = LoadComplex<V>(xr, xi, in + q + 2 * quarter);
            Complex<V> d = LoadComplex<V>(xr, xi, in + q + 3 * quarter);
            Butterfly<V, kInverse>(a, b, c, d);
            if (turns) Turn<V, kInverse>(b, c, d, w);
            StoreComplex(yr, yi, out + q, a);
            StoreComplex(yr, yi, out + q + s, b);
            StoreComplex(yr, yi, out + q + 2 * s, c);
            StoreComplex(yr, yi, out + q + 3 * s, d);
        }
    }
}

// The first stage (s = 1) in a vector form: lanes run along p, and the
// four outputs of each butterfly are consecutive, so they are interleaved
// on the way out. The first kWidth butterflies go one at a time, as in the
// plain form, so that butterfly 0 is spared its products there too.
template <typename V, bool kInverse>
void FirstStageAlongP(const double* xr, const double* xi, double* yr, double* yi, int32_t m,
                      const double* table) {
    constexpr int32_t kWidth = Lanes<V>::kWidth;
    for (int32_t p = 0; p < kWidth; ++p) {
        Complex<double> a = LoadComplex<double>(xr, xi, p);
        Complex<double> b = LoadComplex<double>(xr, xi, p + m);
        Complex<double> c = LoadComplex<double>(xr, xi, p + 2 * m);
        Complex<double> d = LoadComplex<double>(xr, xi, p + 3 * m);
        Butterfly<double, kInverse>(a, b, c, d);
        if (p != 0) Turn<double, kInverse>(b, c, d, TwiddlesAt<double>(table, m, p));
        Lanes<double>::StoreFour(yr + 4 * p, a.re, b.re, c.re, d.re);
        Lanes<double>::StoreFour(yi + 4 * p, a.im, b.im, c.im, d.im);
    }
    for (int32_t p = kWidth; p < m; p += kWidth) {
        Complex<V> a = LoadComplex<V>(xr, xi, p);
        Complex<V> b = LoadComplex<V>(xr, xi, p + m);
        Complex<V> c = LoadComplex<V>(xr, xi, p + 2 * m);
        Complex<V> d = LoadComplex<V>(xr, xi, p + 3 * m);
        Butterfly<V, kInverse>(a, b, c, d);
        Turn<V, kInverse>(b, c, d, TwiddlesAt<V>(table, m, p));
        Lanes<V>::StoreFour(yr + 4 * p, a.re, b.re, c.re, d.re);
        Lanes<V>::StoreFour(yi + 4 * p, a.im, b.im, c.im, d.im);
    }
}

// The last stage when log2 n is even: m = 1, one butterfly per sequence
// and no twiddle. Each point goes back to where it came from, so this
// stage may run in place. The forward direction's 1/n follows the
// butterfly.
template <typename V, bool kInverse, bool kScaled>
void LastStage4(const double* xr, const double* xi, double* yr, double* yi, int32_t s,
                double scaleValue) {
    constexpr int32_t kWidth = Lanes<V>::kWidth;
    const V scale = Lanes<V>::Splat(scaleValue);
    for (int32_t q = 0; q < s; q += kWidth) {
        Complex<V> a = LoadComplex<V>(xr, xi, q);
        Complex<V> b = LoadComplex<V>(xr, xi, q + s);
        Complex<V> c = LoadComplex<V>(xr, xi, q + 2 * s);
        Complex<V> d = LoadComplex<V>(xr, xi, q + 3 * s);
        Butterfly<V, kInverse>(a, b, c, d);
        if constexpr (kScaled) {
            a = Scaled(a, scale);
            b = Scaled(b, scale);
            c = Scaled(c, scale);
            d = Scaled(d, scale);
        }
        StoreComplex(yr, yi, q, a);
        StoreComplex(yr, yi, q + s, b);
        StoreComplex(yr, yi, q + 2 * s, c);
        StoreComplex(yr, yi, q + 3 * s, d);
    }
}

// The last stage when log2 n is odd: sequences of two, a + b and a - b.
template <typename V, bool kScaled>
void LastStage2(const double* xr, const double* xi, double* yr, double* yi, int32_t s,
                double scaleValue) {
    constexpr int32_t kWidth = Lanes<V>::kWidth;
    const V scale = Lanes<V>::Splat(scaleValue);
    for (int32_t q = 0; q < s; q += kWidth) {
        const Complex<V> a = LoadComplex<V>(xr, xi, q);
        const Complex<V> b = LoadComplex<V>(xr, xi, q + s);
        Complex<V> sum{a.re + b.re, a.im + b.im};
        Complex<V> difference{a.re - b.re, a.im - b.im};
        if constexpr (kScaled) {
            sum = Scaled(sum, scale);
            difference = Scaled(difference, scale);
        }
        StoreComplex(yr, yi, q, sum);
        StoreComplex(yr, yi, q + s, difference);
    }
}

// Every stage but the last goes from one pair of arrays to the other, the
// caller's first; the last, which may run in place, always ends in the
// caller's. So the result is where the input was and nothing is copied.
template <typename V, bool kInverse>
void RunStages(const Arrays& arrays) {
    const int32_t n = arrays.n;
    int32_t bits = 0;
    while ((int32_t{1} << bits) < n) ++bits;
    double* fromR = arrays.real;
    double* fromI = arrays.imaginary;
    double* toR = arrays.scratch;
    double* toI = arrays.scratch + n + kScratchGap;
    const double* table = arrays.twiddles;
    int32_t s = 1;
    // Radix-4 stages with m > 1 (all but the last), then the last.
    const int32_t wide = (bits - 1) / 2;
    for (int32_t stage = 0; stage < wide; ++stage) {
        const int32_t m = n / (4 * s);
        if constexpr (Lanes<V>::kWidth > 1) {
            if (s == 1) {
                FirstStageAlongP<V, kInverse>(fromR, fromI, toR, toI, m, table);
            } else {
                StageAlongQ<V, kInverse>(fromR, fromI, toR, toI, s, m, table);
            }
        } else {
            StageAlongQ<V, kInverse>(fromR, fromI, toR, toI, s, m, table);
        }
        table += 6 * m;
        s *= 4;
        double* r = fromR;
        double* i = fromI;
        fromR = toR;
        fromI = toI;
        toR = r;
        toI = i;
    }
    // x * (1/n) equals x / n for every x: 1/n is a power of two.
    const double scale = 1.0 / static_cast<double>(n);
    constexpr bool kScaled = !kInverse;
    if ((bits & 1) != 0) {
        LastStage2<V, kScaled>(fromR, fromI, arrays.real, arrays.imaginary, s, scale);
    } else {
        LastStage4<V, kInverse, kScaled>(fromR, fromI, arrays.real, arrays.imaginary, s, scale);
    }
}

template <typename V>
void Transform(const Arrays& arrays, bool inverse) {
    if (inverse) {
        RunStages<V, true>(arrays);
    } else {
        RunStages<V, false>(arrays);
    }
}

}  // namespace
}  // namespace aswf::fastfft
