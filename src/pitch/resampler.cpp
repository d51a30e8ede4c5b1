/*
 * Builds the coefficient table of a windowed-sinc lowpass and applies one row of it to the stereo
 * input frames around an output instant. The work runs in a fixed order: the ratio gives a tap
 * count, the tap count a window, window and ratio together a table, and a frame kernel then blends
 * a table row with its steps to the next. Only the last of these runs per output frame. The Fill
 * functions write into storage the caller has sized, while the Make functions wrap them with
 * vectors of their own. No state is kept here between calls.
 */
#include "pitch/resampler.h"

#include <cmath>
#include <cstddef>

#include "core/maths.h"
#include "pitch/resampler_kernels.h"

#if ASWF_RESAMPLER_X86
#include <emmintrin.h>
#endif

namespace aswf {

namespace {

// Kaiser's formulas for a windowed-sinc lowpass of the given attenuation:
// the window's shape and the length per radian of transition band.
constexpr double kKaiserBeta = 0.1102 * (kResamplerStopbandDb - 8.7);
constexpr double kKaiserLengthRad = (kResamplerStopbandDb - 7.95) / 2.285;

// Above ratio 1 the output has fewer frames than the input, so the band narrows to what the output
// can hold: 0.5 at ratio 2. Up to ratio 1 it stays at 1, which is why those ratios share one tap
// count.
double Cutoff(double ratio) { return ratio > 1.0 ? 1.0 / ratio : 1.0; }

}  // namespace

int32_t ResamplerTaps(double ratio) {
    // Written as a negated range so that NaN, which fails both comparisons, also gives 0.
    if (!(ratio > 0.0 && ratio <= 4.0)) return 0;
    const double transitionRad = kPi * kResamplerTransition * Cutoff(ratio);
    const double length = kKaiserLengthRad / transitionRad;
    // Rounded up to whole blocks of eight, the step of the kernels. At ratio 1 the length is 42.47
    // / 0.314 = 135.2, so 17 blocks or 136 taps.
    return 8 * static_cast<int32_t>(std::ceil(length / 8.0));
}

namespace {

// The Kaiser window at t frames from the centre of a filter of taps, over
// I0(beta), which the callers compute once.
double KaiserWindow(int32_t taps, double t, double besselBeta) {
    const double half = 0.5 * taps;
    const double ratioToEdge = t / half;
    const double inside = 1.0 - ratioToEdge * ratioToEdge;
    // Beyond the edge the square root would have a negative argument. Exactly at the edge inside
    // is 0 and the window is I0(0) / I0(beta), small but not zero.
    if (!(inside >= 0.0)) return 0.0;
    return BesselI0(kKaiserBeta * std::sqrt(inside)) / besselBeta;
}

// Takes the window value ready made, so that single evaluations and the table share this
// arithmetic and get the same doubles.
double Impulse(double ratio, double t, double window) {
    // The half-amplitude point sits in the middle of the transition band.
    const double fh = Cutoff(ratio) * (1.0 - 0.5 * kResamplerTransition);
    const double u = fh * t;
    // The centre is the limit of sinc; the quotient there would be 0 / 0.
    const double sinc = u == 0.0 ? 1.0 : SinPi(u) / (kPi * u);
    return fh * sinc * window;
}

}  // namespace

double ResamplerImpulse(double ratio, int32_t taps, double t) {
    return Impulse(ratio, t, KaiserWindow(taps, t, BesselI0(kKaiserBeta)));
}

namespace {

bool IsTapCount(int32_t taps) { return taps > 0 && taps % 8 == 0; }

}  // namespace

size_t ResamplerWindowSize(int32_t taps) {
    if (!IsTapCount(taps)) return 0;
    // The extra point is the filter's edge, |t| = taps / 2, which row 0 reads at its last tap. 136
    // taps need 68 * 256 + 1 = 17409 points.
    return static_cast<size_t>(int64_t{taps / 2} * kResamplerPhases + 1);
}

size_t ResamplerTableSize(int32_t taps) {
    if (!IsTapCount(taps)) return 0;
    return static_cast<size_t>(2) * static_cast<size_t>(taps) * kResamplerPhases;
}

void FillResamplerWindow(int32_t taps, double* window) {
    const size_t size = ResamplerWindowSize(taps);
    const double besselBeta = BesselI0(kKaiserBeta);
    for (size_t m = 0; m < size; ++m) {
        window[m] = KaiserWindow(taps, static_cast<double>(m) / kResamplerPhases, besselBeta);
    }
}

std::vector<double> MakeResamplerWindow(int32_t taps) {
    std::vector<double> window(ResamplerWindowSize(taps));
    FillResamplerWindow(taps, window.data());
    return window;
}

void FillResamplerTable(double ratio, int32_t taps, const double* window, double* grid,
                        double* table) {
    if (!IsTapCount(taps)) return;
    const int32_t halfTaps = taps / 2;
    // The response at |t| = m / kResamplerPhases for m = 0 .. halfTaps * phases:
    // every coefficient of every row is one of these, and so exactly
    // symmetric.
    const auto gridPoints = static_cast<int64_t>(ResamplerWindowSize(taps));
    for (int64_t m = 0; m < gridPoints; ++m) {
        grid[m] = Impulse(ratio, static_cast<double>(m) / kResamplerPhases, window[m]);
    }
    // Tap k of row r lies at t = r / phases + halfTaps - 1 - k.
    auto at = [&](int64_t r, int64_t k) {
        // With 136 taps, row 128 puts tap 67 at m = 128 and tap 68 at m = -128, and both read
        // grid[128].
        const int64_t m = r + kResamplerPhases * (halfTaps - 1 - k);
        return grid[m < 0 ? -m : m];
    };
    // Every coefficient of every row is written below.
    for (int32_t r = 0; r < kResamplerPhases; ++r) {
        double* row = table + static_cast<size_t>(2) * taps * r;
        for (int32_t k = 0; k < taps; ++k) {
            // Each four taps fill eight doubles, coefficients first. Tap 6 has its coefficient at
            // row[10] and its step at row[14].
            double* group = row + 8 * (k / 4);
            const double a = at(r, k);
            group[k % 4] = a;
            // The last row steps towards r = 256, a whole frame on, which the grid also covers;
            // the table therefore needs no extra row.
            group[4 + k % 4] = at(r + 1, k) - a;
        }
    }
}

std::vector<double> MakeResamplerTable(double ratio, int32_t taps,
                                       const std::vector<double>& window) {
    // FillResamplerTable reads the window without checking its length, so a mismatch has to stop
    // here.
    if (!IsTapCount(taps) || window.size() != ResamplerWindowSize(taps)) return {};
    std::vector<double> grid(window.size());
    std::vector<double> table(ResamplerTableSize(taps));
    FillResamplerTable(ratio, taps, window.data(), grid.data(), table.data());
    return table;
}

std::vector<double> MakeResamplerTable(double ratio, int32_t taps) {
    return MakeResamplerTable(ratio, taps, MakeResamplerWindow(taps));
}

// Requires taps to be a multiple of eight, since each pass reads eight frames of both channels and
// sixteen doubles of the row.
StereoFrame InterpolateFramePlain(const double* row, int32_t taps, double g, const double* left,
                                  const double* right) {
    double l[8] = {};
    double r[8] = {};
    for (int32_t k = 0; k < taps; k += 8) {
        const double* groups = row + 2 * k;
        for (int q = 0; q < 8; ++q) {
            const double* group = groups + 8 * (q / 4);
            const double c = group[q % 4] + g * group[4 + q % 4];
            l[q] += c * left[k + q];
            r[q] += c * right[k + q];
        }
    }
    // Floating-point addition is not associative, so this grouping is part of the result. It
    // matches vector kernels that add their upper half to their lower and then reduce the pair.
    return {((l[0] + l[4]) + (l[2] + l[6])) + ((l[1] + l[5]) + (l[3] + l[7])),
            ((r[0] + r[4]) + (r[2] + r[6])) + ((r[1] + r[5]) + (r[3] + r[7]))};
}

#if ASWF_RESAMPLER_X86

namespace resampler {

StereoFrame InterpolateFrameSse2(const double* row, int32_t taps, double g, const double* left,
                                 const double* right) {
    // Lane q of accumulator j of a channel is its partial sum 2j + q.
    const __m128d weight = _mm_set1_pd(g);
    __m128d l01 = _mm_setzero_pd(), l23 = l01, l45 = l01, l67 = l01;
    __m128d r01 = l01, r23 = l01, r45 = l01, r67 = l01;
    for (int32_t k = 0; k < taps; k += 8, row += 16) {
        // Coefficients 0 and 1 lie four doubles before their steps, hence row and row + 4.
        // Multiply and add are separate because a fused form would round once and differ from the
        // plain kernel in the last bits.
        const __m128d c01 =
            _mm_add_pd(_mm_loadu_pd(row), _mm_mul_pd(weight, _mm_loadu_pd(row + 4)));
        const __m128d c23 =
            _mm_add_pd(_mm_loadu_pd(row + 2), _mm_mul_pd(weight, _mm_loadu_pd(row + 6)));
        const __m128d c45 =
            _mm_add_pd(_mm_loadu_pd(row + 8), _mm_mul_pd(weight, _mm_loadu_pd(row + 12)));
        const __m128d c67 =
            _mm_add_pd(_mm_loadu_pd(row + 10), _mm_mul_pd(weight, _mm_loadu_pd(row + 14)));
        l01 = _mm_add_pd(l01, _mm_mul_pd(c01, _mm_loadu_pd(left + k)));
        l23 = _mm_add_pd(l23, _mm_mul_pd(c23, _mm_loadu_pd(left + k + 2)));
        l45 = _mm_add_pd(l45, _mm_mul_pd(c45, _mm_loadu_pd(left + k + 4)));
        l67 = _mm_add_pd(l67, _mm_mul_pd(c67, _mm_loadu_pd(left + k + 6)));
        r01 = _mm_add_pd(r01, _mm_mul_pd(c01, _mm_loadu_pd(right + k)));
        r23 = _mm_add_pd(r23, _mm_mul_pd(c23, _mm_loadu_pd(right + k + 2)));
        r45 = _mm_add_pd(r45, _mm_mul_pd(c45, _mm_loadu_pd(right + k + 4)));
        r67 = _mm_add_pd(r67, _mm_mul_pd(c67, _mm_loadu_pd(right + k + 6)));
    }
    // ((s0 + s4) + (s2 + s6), (s1 + s5) + (s3 + s7)), then the two lanes.
    const __m128d l = _mm_add_pd(_mm_add_pd(l01, l45), _mm_add_pd(l23, l67));
    const __m128d r = _mm_add_pd(_mm_add_pd(r01, r45), _mm_add_pd(r23, r67));
    // Unpacking pairs the left and right lanes, so one addition finishes both channels: (l0 + l1,
    // r0 + r1).
    const __m128d sum = _mm_add_pd(_mm_unpacklo_pd(l, r), _mm_unpackhi_pd(l, r));
    StereoFrame out;
    // Writes both channels at once, which relies on right directly following left in StereoFrame.
    _mm_storeu_pd(&out.left, sum);
    return out;
}

}  // namespace resampler

#endif  // ASWF_RESAMPLER_X86

namespace {

bool HasAvx2() {
#if ASWF_RESAMPLER_X86 && defined(__GNUC__)
    // libgcc reads the processor's features once, when the library loads;
    // this only looks at them.
    return __builtin_cpu_supports("avx2") != 0;
#else
    // Without the GNU builtin the processor is not asked, and the dispatch settles for a lower
    // kernel.
    return false;
#endif
}

}  // namespace

bool ResamplerKernelAvailable(ResamplerKernel kernel) {
    switch (kernel) {
        case ResamplerKernel::kPlain:
            return true;
        case ResamplerKernel::kSse2:
#if ASWF_RESAMPLER_X86
            // Answered from the build alone, unlike AVX2, which also depends on the processor.
            return true;
#else
            return false;
#endif
        case ResamplerKernel::kAvx2:
            return HasAvx2();
    }
    // Reached only by a value outside the enumerators.
    return false;
}

ResamplerFrameKernel ResamplerKernelFor(ResamplerKernel kernel) {
#if ASWF_RESAMPLER_X86
    // An AVX2 request that the processor cannot meet falls through to the next line and gets SSE2.
    if (kernel == ResamplerKernel::kAvx2 && HasAvx2()) return resampler::InterpolateFrameAvx2;
    if (kernel != ResamplerKernel::kPlain) return resampler::InterpolateFrameSse2;
#else
    (void)kernel;
#endif
    return InterpolateFramePlain;
}

// Asks for the top of the ladder and lets the fallback above choose. The choice affects speed
// only, as the kernels add the same products in the same order.
ResamplerFrameKernel FastestResamplerKernel() { return ResamplerKernelFor(ResamplerKernel::kAvx2); }

}  // namespace aswf
