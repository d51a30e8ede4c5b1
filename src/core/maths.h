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

// The phase vocoder's angles, logarithms and exponentials, written with
// + - * / sqrt, floor and the exact scalings of frexp and ldexp alone, for
// the same reason as the sines above.

// x - 2 pi k for the whole k that puts it in [-pi, pi).
inline double WrapPhase(double x) { return x - kTwoPi * std::floor((x + kPi) / kTwoPi); }

// atan t for 0 <= t <= 1: the argument is halved twice by atan t =
// 2 atan(t / (1 + sqrt(1 + t^2))), to at most tan(pi/16) < 0.2, where the
// series t - t^3/3 + ... to t^25 leaves less than 1e-19.
inline double AtanUnit(double t) {
    for (int k = 0; k < 2; ++k) t = t / (1.0 + std::sqrt(1.0 + t * t));
    const double t2 = t * t;
    double sum = 0.0;
    for (int k = 12; k >= 0; --k) {
        const double term = 1.0 / (2.0 * k + 1.0);
        sum = sum * t2 + ((k & 1) != 0 ? -term : term);
    }
    return 4.0 * (sum * t);
}

// The angle of x + iy in [-pi, pi], 0 for the origin.
inline double Atan2(double y, double x) {
    const double ay = std::fabs(y);
    const double ax = std::fabs(x);
    if (!(ax > 0.0 || ay > 0.0)) return 0.0;
    double a = ay <= ax ? AtanUnit(ay / ax) : kPi / 2.0 - AtanUnit(ax / ay);
    if (x < 0.0) a = kPi - a;
    return y < 0.0 ? -a : a;
}

struct SinCos {
    double sin;
    double cos;
};

// sin and cos of any finite angle, through SinNearZero on the angle wrapped
// to [-pi, pi) and folded to |x| <= pi/2.
inline SinCos SinCosOf(double angle) {
    const double x = WrapPhase(angle);
    const double folded = x > kPi / 2.0 ? kPi - x : (x < -kPi / 2.0 ? -kPi - x : x);
    return SinCos{SinNearZero(folded), SinNearZero(kPi / 2.0 - std::fabs(x))};
}

constexpr double kLn2 = 0.6931471805599453;

// ln x for x > 0 (finite): x = m 2^e with m in [sqrt(1/2), sqrt(2)), and
// ln m = 2 atanh s, s = (m - 1)/(m + 1), |s| < 0.18, by its series to s^23.
inline double LogPositive(double x) {
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0.7071067811865476) {
        m *= 2.0;
        --e;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double sum = 0.0;
    for (int k = 11; k >= 0; --k) sum = sum * s2 + 1.0 / (2.0 * k + 1.0);
    return static_cast<double>(e) * kLn2 + 2.0 * s * sum;
}

// e^x for x within +-700: x = k ln 2 + r, |r| <= ln 2 / 2, and e^r by its
// series to r^18. ln 2 is split so that k times its first part is exact.
inline double ExpOf(double x) {
    constexpr double kLn2High = 6.93147180369123816490e-01;
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    const double k = std::floor(x / kLn2 + 0.5);
    const double r = (x - k * kLn2High) - k * kLn2Low;
    double sum = 1.0;
    for (int n = 18; n >= 1; --n) sum = 1.0 + sum * r / n;
    return std::ldexp(sum, static_cast<int>(k));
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
