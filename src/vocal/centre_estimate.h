// The high-quality engine's centre: a bin is centre when its left and right
// agree in level and in phase, and what that decision leaves of a bin's
// centre power is estimated from the statistics of the bins around it;
// each channel is then scaled by its own share of that power, a soft mask
// that keeps what is not centre where it was between the channels. Pure
// kernels over plain arrays: they never see the stream record and keep
// nothing.
//
// Every value here comes from + - * / and sqrt alone, the window and the
// transform's twiddles included (SinPiFolded, core/maths.h), so that every
// platform computes the same doubles: no libm function is called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fast_fft.h"

namespace aswf {

// What the settings make of a block of n bins: the band [lo, hi) in bins,
// by the same rules as the exact engine's, and the squared sines that bound
// the phase and the level differences. phaseLimit2 0 means nothing is centre.
struct CentreLimits {
    int32_t lo;
    int32_t hi;
    double phaseLimit2;  // sin^2 of half the phase limit
    double levelLimit2;  // sin^2 of a share of the phase limit, as a pan offset
};

CentreLimits MakeCentreLimits(int32_t n, double sampleRate, double lowHz, double highHz,
                              double phaseLimit);

// How much of a bin is centre, 0 ... 1, from the powers of its two channels
// and the real part of their cross product L conj(R). Equal level and phase
// give 1. The phase difference d counts through sin^2(d/2) = (1 - cos d)/2
// against the limit, the level through the pan offset delta of the bin
// (psi = 2|L||R| / (|L|^2 + |R|^2) = cos(2 delta)) against 0.4 of it, or
// against nine times the phase's sin^2 where that is more; each with the
// exact engine's taper (centre_taper.h). Beyond a right angle of phase
// nothing is centre.
double CentreWeight(double powerL, double powerR, double crossRe, const CentreLimits& limits);

// The centre's power in a neighbourhood, from its channels' powers and
// cross-spectrum L conj(R): the power the channels share in phase
// (crossRe), or where less the largest centre that leaves the rest a valid
// stereo covariance. The second is the exact answer for a centre beside
// one part panned by level, the first for parts each in one channel. 0
// where nothing is shared in phase.
double NeighbourhoodCentre(double powerL, double powerR, double crossRe, double crossIm);

// A block's two half spectra, each bin's statistics, and room for each
// channel's centre share, n/2 + 1 bins per array.
struct BlockSpectra {
    double* leftRe;
    double* leftIm;
    double* rightRe;
    double* rightIm;
    double* powerL;
    double* powerR;
    double* cross;  // L conj(R)
    double* crossIm;
    double* shareL;
    double* shareR;
};

// Each bin's centre power c, each channel's share c / P of it (at most 1)
// smoothed over the bin and its neighbours (1/4 1/2 1/4), and the mode's
// use of it: each channel's bin scaled by its share, any mode but 1
// (extract), or by 1 minus it, mode 1 (cancel). Outside the band nothing
// is centre. Only the half spectra and the shares are written, so every
// neighbourhood reads the input's statistics.
// Bins 0 ... middle (n/2): EstimateCentreBlock's step between splitting
// the transform into the two channels and merging them again.
void SeparateCentre(const BlockSpectra& s, int32_t middle, int32_t mode,
                    const CentreLimits& limits);

// Tables that depend only on n, made once: the square-root Hann analysis
// window, the synthesis window (the same times 1/2, since four blocks
// overlap) and the transform's twiddles (core/fast_fft.h), for
// n = 16 ... 65536.
size_t EstimateTableSize(int32_t n);
size_t EstimateScratchSize(int32_t n);
void MakeEstimateTables(int32_t n, double* tables);

struct EstimateWork {
    const double* analysis;   // n
    const double* synthesis;  // n
    FastFftPlan transform;    // both directions
    double* real;             // n each: one transform carries both channels
    double* imaginary;
    // 8 (n/2 + 1): left re, im, right re, im, the powers of left and right,
    // and the cross-spectrum L conj(R), re and im.
    double* spectrum;
};
EstimateWork EstimateWorkOver(int32_t n, const double* tables, double* scratch);

// One stereo block of n frames processed in place: mode 1 leaves each
// channel without its centre, any other mode the centre of each. The centre
// power of a bin in the band is its CentreWeight w times the power of
// (L + R) / 2, plus (1 - w) times the NeighbourhoodCentre share of the bin
// and two neighbours on each side (at half weight), of the harmonic mean of
// the bin's two powers. The block comes back windowed for synthesis, ready to be
// overlap-added at a hop of n/4.
void EstimateCentreBlock(double* left, double* right, int32_t n, int32_t mode,
                         const CentreLimits& limits, const EstimateWork& work);

}  // namespace aswf
