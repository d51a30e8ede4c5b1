// One frame of the high engine's tonal stretch, a phase vocoder with
// identity phase locking: pure functions over plain arrays that never see
// the stream record (stretch/stretch_high.cpp drives them). A spectrum is
// bins = n/2 + 1 complex values, real and imaginary parts interleaved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fft.h"
#include "core/stream.h"

namespace aswf {

// The periodic Hann window for analysis; the same divided by 3, the sum of
// its squares at a hop of n/8, for synthesis; and the transform's tables.
struct TonalTables {
    int32_t n;
    const double* analysis;
    const double* synthesis;
    FftPlan forward;
    FftPlan inverse;
};

// The doubles and indices MakeTonalTables fills for n (a power of two, at
// least 16).
size_t TonalTableSize(int32_t n);
size_t TonalIndexSize(int32_t n);
void MakeTonalTables(int32_t n, double* tables, int32_t* indices);
TonalTables TonalTablesOver(int32_t n, const double* tables, const int32_t* indices);

// Scratch for one frame's transforms: 2n doubles.
size_t TonalScratchSize(int32_t n);

// The spectra of n source frames through the analysis window, both
// channels from one complex transform. All-zero frames give zero spectra
// without a transform (the same values a transform gives).
void AnalyseFrame(const TonalTables& t, const StereoFrame* frames, double* scratch, double* left,
                  double* right);

// The frame whose spectra these are, through the synthesis window, added to
// out[0 .. n).
void SynthesiseFrame(const TonalTables& t, const double* left, const double* right, double* scratch,
                     StereoFrame* out);

// How a frame's phases are set. A reset frame keeps the analysis phases.
// Otherwise each peak's phase advances from the last frame's synthesis phase
// at its frequency, measured over `hop` source frames from the lag spectra,
// for `synthesisHop` frames; and the difference from its analysis phase is
// drawn towards zero so that it vanishes `remaining` frames on, when the
// analysis has moved `targetIn` frames and the synthesis `targetOut`.
struct PhaseStep {
    bool reset;
    int64_t hop;
    int32_t synthesisHop;
    int32_t remaining;
    int64_t targetIn;
    int64_t targetOut;
};

// The frame's synthesis spectra into synLeft/synRight, which on entry hold
// the last frame's (any values when step.reset). The peaks of the power
// summed over both channels, local maxima over two bins either side within
// 120 dB of the frame's largest, each own the bins out to the lowest bin
// between them and the next peak, and every bin of a region turns by its
// peak's rotation, in both channels alike, so the image and the phases
// between a partial's bins are kept. power and peaks are scratch of bins
// entries.
void LockPhases(int32_t n, const PhaseStep& step, const double* left, const double* right,
                const double* lagLeft, const double* lagRight, double* synLeft, double* synRight,
                double* power, int32_t* peaks);

// Scales the synthesis spectra so that, once the pitch stage has resampled
// them by pitch, the spectral envelope sits where the analysis had it: each
// bin k takes the envelope's ratio at k pitch to that at k (within +-24 dB),
// the envelope being the analysis power's cepstrum cut at lifter
// quefrencies. scratch holds 2n doubles, envelope bins doubles.
void KeepFormants(const TonalTables& t, double pitch, int32_t lifter, const double* left,
                  const double* right, double* synLeft, double* synRight, double* scratch,
                  double* envelope);

}  // namespace aswf
