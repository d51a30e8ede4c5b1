// One stereo analysis block of the vocal stage, processed in place: windowed,
// split per channel into magnitude and phase, masked by the left-right phase
// difference inside a band, resynthesised and windowed again. Pure kernels
// over plain arrays: they never see the stream record and keep nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fft.h"

namespace aswf {

// Scales the magnitudes of the bins inside the band by the centre weight of
// their phase difference: 1 - weight for mode 1 (cancel), weight for any
// other mode (extract). magnitude and phase hold n/2 + 1 bins.
void MaskCentre(double* magnitudeL, double* magnitudeR, const double* phaseL, const double* phaseR,
                int32_t n, int32_t mode, double sampleRate, double lowHz, double highHz,
                double phaseLimit);

// The whole block, without per-call work that depends only on n: the window
// and both directions' FFT plans come from tables made once by
// MakeCentreTables, and the spectra live in caller-owned scratch. Every output
// bit equals the reference form's (centre_mask_reference.h). Mode 1 removes
// the centre; any other nonzero mode keeps only the centre.
struct CentreWork {
    const double* window;  // n
    FftPlan forward;
    FftPlan inverse;
    double* real;  // n each: the transform's arrays
    double* imaginary;
    double* magnitudeL;  // n/2 + 1 each
    double* magnitudeR;
    double* phaseL;
    double* phaseR;
};

// Sizes, in doubles, of the tables and the scratch, and in int32 of the
// index table (the FFT's bit reversal), for blocks of n.
size_t CentreTableSize(int32_t n);
size_t CentreScratchSize(int32_t n);
size_t CentreIndexSize(int32_t n);
void MakeCentreTables(int32_t n, double* tables, int32_t* indices);
CentreWork CentreWorkOver(int32_t n, const double* tables, const int32_t* indices, double* scratch);

void CancelCentre(double* blockL, double* blockR, int32_t mode, double sampleRate, double lowHz,
                  double highHz, double phaseLimit, int32_t n, const CentreWork& work);

}  // namespace aswf
