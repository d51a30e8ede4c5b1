// The constants and the few functions that the stages' tables are built
// from, written with + - * / and sqrt alone, so that Linux, both Windows
// DLLs, aarch64 and WebAssembly compute the same doubles: no libm call whose
// last bits differ between platforms.
#pragma once

#include <cmath>

namespace aswf {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// sin x for |x| <= pi/2, in Horner form over the Taylor series of sin x / x
// to x^22, (-1)^k / (2k+1)!, k = 11 down to 0: for |x| <= pi/2 the
// remainder is below 1e-20. Only + - * in a fixed order, so every platform
// rounds it alike.
inline double SinNearZero(double x) {
    constexpr double kSineTerms[] = {
        -1.0 / 25852016738884976640000.0,  // 23!
        1.0 / 51090942171709440000.0,      // 21!
        -1.0 / 121645100408832000.0,       // 19!
        1.0 / 355687428096000.0,           // 17!
        -1.0 / 1307674368000.0,            // 15!
        1.0 / 6227020800.0,                // 13!
        -1.0 / 39916800.0,                 // 11!
        1.0 / 362880.0,                    // 9!
        -1.0 / 5040.0,                     // 7!
        1.0 / 120.0,                       // 5!
        -1.0 / 6.0,                        // 3!
        1.0,
    };
    const double x2 = x * x;
    double sum = 0.0;
    for (double term : kSineTerms) sum = sum * x2 + term;
    return sum * x;
}

// sin(pi x) for |x| <= 1, folded onto [0, 1/2] and through SinNearZero: the
// vocal stage's windows, twiddles and limits.
//
// The resampler's SinPi below takes any argument and sums another series;
// the two round differently in the last bit for about one argument in
// twelve, and each engine's tables are defined by its own, so both stay.
inline double SinPiFolded(double x) {
    if (x < 0.0) return -SinPiFolded(-x);
    if (x > 0.5) x = 1.0 - x;
    return SinNearZero(kPi * x);
}

// sin(pi u) for any u: the resampler's impulse response. The nearest whole
// number is split off exactly, then the series for sin(x), |x| <= pi / 2,
// is summed up to x^27, past the point where its terms fall below the last
// bit.
inline double SinPi(double u) {
    const double n = std::floor(u + 0.5);
    const double x = kPi * (u - n);
    const double x2 = x * x;
    double series = 1.0;
    // 1 - x^2/(2*3) (1 - x^2/(4*5) (1 - ...)), innermost first.
    for (int k = 26; k >= 2; k -= 2) series = 1.0 - x2 / (k * (k + 1.0)) * series;
    const double s = x * series;
    // Parity of n by halving: exact for every double.
    const double half = n * 0.5;
    return std::floor(half) == half ? s : -s;
}

// The modified Bessel function I0 by its power series, summed until a term
// no longer changes the sum.
inline double BesselI0(double x) {
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int m = 1; m < 500; ++m) {
        term = term * q / (static_cast<double>(m) * m);
        const double next = sum + term;
        if (next == sum) break;
        sum = next;
    }
    return sum;
}

}  // namespace aswf
