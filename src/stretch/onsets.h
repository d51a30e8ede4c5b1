// Attacks in the source, for the high-quality stretch: pure functions over
// plain arrays that never see the stream record. The source is cut into
// cells of a fixed length (0.5 ms) from source position 0, so a cell, and
// everything measured from cells, depends only on the frames it covers and
// never on where a read began. A grid point is the first frame of a cell.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Cells in the mean powers around a grid point, and the radius within which
// the strongest candidate alone is an attack.
constexpr int32_t kOnsetNextCells = 10;  // 5 ms from the grid point on
constexpr int32_t kOnsetPrevCells = 20;  // 10 ms before it
constexpr int32_t kOnsetPeakCells = 30;  // 15 ms either side

// A candidate's mean power over the next 5 ms is at least this multiple of
// that over the previous 10 ms (10 dB) and at least kOnsetFloor (-60 dBFS,
// where a full-scale square wave has power 1).
constexpr double kOnsetRise = 10.0;
constexpr double kOnsetFloor = 1e-6;
// Keeps the ratio finite after digital silence (-120 dBFS).
constexpr double kOnsetQuiet = 1e-12;

// The cell length in frames at a sample rate: trunc(rate * 0.0005), or 0
// when that is below one frame.
int32_t OnsetCellFrames(int32_t sampleRate);

// energy[j] = sum of left^2 + right^2 over frames[j * cellFrames] ..
// frames[(j + 1) * cellFrames - 1], for j < cellCount, each sum taken in
// increasing frame order.
void MeasureCells(const StereoFrame* frames, int32_t cellCount, int32_t cellFrames, double* energy);

// For grid points i in [0, count): level[i], the mean power per channel
// sample of the next kOnsetNextCells cells, and rise[i], its ratio to that
// of the previous kOnsetPrevCells (plus kOnsetQuiet). energy[i] is the cell
// that begins at point i: energy[-kOnsetPrevCells] .. energy[count +
// kOnsetNextCells - 1] are read. channels is the file's (1 or 2); a mono
// stream's right members are 0 and count for nothing.
void RateGridPoints(const double* energy, int32_t count, int32_t cellFrames, int32_t channels,
                    double* level, double* rise);

// Whether point i qualifies at all: level and rise above the thresholds.
// NaN never qualifies.
inline bool IsOnsetCandidate(double level, double rise) {
    return level >= kOnsetFloor && rise >= kOnsetRise;
}

// onset[i] for i in [0, count): a candidate whose rise beats that of every
// other candidate within kOnsetPeakCells points either side (a tie goes to
// the earlier point). level and rise are read from -kOnsetPeakCells to
// count + kOnsetPeakCells - 1. Two attacks are therefore more than 15 ms
// apart, and each depends only on the source from 25 ms before it to 20 ms
// after it.
void PickOnsets(const double* level, const double* rise, int32_t count, uint8_t* onset);

}  // namespace aswf
