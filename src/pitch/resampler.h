// The band-limited resampler of the high-quality pitch stage: a Kaiser
// windowed sinc, tabled at kResamplerPhases fractional offsets and
// interpolated linearly between them. Pure kernels over plain arrays and the
// table; they never see the stream record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream.h"

namespace aswf {

// Table rows per input frame. A power of two, so that the fraction times it
// and the split into row and weight are exact. The linear step between rows
// leaves errors near -103 dB for a full-scale tone at half the sample rate.
constexpr int32_t kResamplerPhases = 256;

// Stopband attenuation and the transition band, as a fraction of the cutoff,
// just below it: the filter passes up to 0.9 of min(1, 1 / ratio) of half the
// sample rate and stops everything above that cutoff, so nothing folds back.
constexpr double kResamplerStopbandDb = 105.0;
constexpr double kResamplerTransition = 0.1;

// Taps of the filter for a ratio (input frames per output frame), a multiple
// of 8: 136 up to ratio 1, growing with the ratio above it (272 at 2, 544 at
// 4). 0 for a ratio that is not a finite positive number.
int32_t ResamplerTaps(double ratio);

// The filter's impulse response at t input frames from the output instant,
// for the cutoff and taps of a ratio: fh sinc(fh t) w(t), with fh the
// half-amplitude point of the transition band and w the Kaiser window over
// |t| <= taps / 2. Computed with + - * / and sqrt only (own series for the
// sine and the Bessel function), so every build gets the same doubles.
double ResamplerImpulse(double ratio, int32_t taps, double t);

// The Kaiser window of a filter of taps at |t| = m / kResamplerPhases for
// m = 0 .. taps / 2 * kResamplerPhases. It depends on the taps alone, and is
// most of the table's cost, so a stream keeps it while only the ratio
// changes (every ratio up to 1 has the same taps).
std::vector<double> MakeResamplerWindow(int32_t taps);

// kResamplerPhases rows of taps coefficients for a ratio. Row r is the
// filter at fraction r / kResamplerPhases: within each group of four taps,
// the four coefficients, then their steps to row r + 1. Tap k weighs input
// frame j - taps / 2 + 1 + k of an output instant j + fraction. Every
// coefficient is ResamplerImpulse at its instant, to the bit. Empty when
// window is not MakeResamplerWindow(taps)'s size.
std::vector<double> MakeResamplerTable(double ratio, int32_t taps,
                                       const std::vector<double>& window);
std::vector<double> MakeResamplerTable(double ratio, int32_t taps);

// The same window and table in storage a stream sizes at open, so that a
// change of pitch in the middle of a play allocates nothing: the window
// holds ResamplerWindowSize(taps) doubles, the table ResamplerTableSize(taps)
// and grid, the table's scratch (the response at the window's instants), as
// many as the window. Both sizes are 0 for a tap count that is not a
// positive multiple of 8, for which nothing is written.
size_t ResamplerWindowSize(int32_t taps);
size_t ResamplerTableSize(int32_t taps);
void FillResamplerWindow(int32_t taps, double* window);
void FillResamplerTable(double ratio, int32_t taps, const double* window, double* grid,
                        double* table);

// One output frame from taps input frames, given as separate channels
// (left[0] and right[0] are the first tap's), table row and weight g in
// [0, 1). The coefficient of tap k is a + g * d. The sum is the contract, so
// that every kernel gives the same bits: each channel keeps eight partial
// sums, tap k going to sum k mod 8 in increasing k, combined as
// ((s0 + s4) + (s2 + s6)) + ((s1 + s5) + (s3 + s7)).
StereoFrame InterpolateFramePlain(const double* row, int32_t taps, double g, const double* left,
                                  const double* right);

enum class ResamplerKernel { kPlain, kSse2, kAvx2 };

using ResamplerFrameKernel = StereoFrame (*)(const double* row, int32_t taps, double g,
                                             const double* left, const double* right);

// Whether the kernel was built into this library and the processor runs it.
bool ResamplerKernelAvailable(ResamplerKernel kernel);

// The kernel asked for, or the best one below it that runs here.
ResamplerFrameKernel ResamplerKernelFor(ResamplerKernel kernel);

// The fastest kernel this processor runs.
ResamplerFrameKernel FastestResamplerKernel();

}  // namespace aswf
