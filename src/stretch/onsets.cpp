/*
 * Finds sudden rises in power in three passes over arrays the caller owns: frames become cell
 * energies, energies become a level and a rise per grid point, and the points that outdo their
 * neighbours are flagged. The last two passes read on both sides of the range they write, so the
 * earlier results must cover a wider range first.
 */
#include "stretch/onsets.h"

namespace aswf {

int32_t OnsetCellFrames(int32_t sampleRate) {
    // Half a millisecond is under one frame below 2000 Hz; 44100 Hz gives 22.05, cut to 22.
    if (!(sampleRate >= 2000)) return 0;
    return static_cast<int32_t>(static_cast<double>(sampleRate) * 0.0005);
}

void MeasureCells(const StereoFrame* frames, int32_t cellCount, int32_t cellFrames,
                  double* energy) {
    for (int32_t j = 0; j < cellCount; ++j) {
        const StereoFrame* cell = frames + int64_t{j} * cellFrames;
        double sum = 0.0;
        for (int32_t k = 0; k < cellFrames; ++k) {
            sum += cell[k].left * cell[k].left;
            sum += cell[k].right * cell[k].right;
        }
        energy[j] = sum;
    }
}

void RateGridPoints(const double* energy, int32_t count, int32_t cellFrames, int32_t channels,
                    double* level, double* rise) {
    const double samples = static_cast<double>(cellFrames) * (channels == 2 ? 2.0 : 1.0);
    const double nextSamples = samples * kOnsetNextCells;
    const double prevSamples = samples * kOnsetPrevCells;
    for (int32_t i = 0; i < count; ++i) {
        // Each sum is taken afresh in the same order: a point's values never
        // depend on which points were rated with it.
        double next = 0.0;
        for (int32_t j = 0; j < kOnsetNextCells; ++j) next += energy[i + j];
        double prev = 0.0;
        for (int32_t j = kOnsetPrevCells; j > 0; --j) prev += energy[i - j];
        level[i] = next / nextSamples;
        // After pure silence prev is 0, so a level of 1e-6 rises by 1e-6 / 1e-12, a million.
        rise[i] = level[i] / (prev / prevSamples + kOnsetQuiet);
    }
}

void PickOnsets(const double* level, const double* rise, int32_t count, uint8_t* onset) {
    for (int32_t i = 0; i < count; ++i) {
        onset[i] = 0;
        if (!IsOnsetCandidate(level[i], rise[i])) continue;
        bool strongest = true;
        // Rivals are candidates, not picked onsets: with rises 12, 15 and 20 at points 0, 25 and
        // 50, point 25 loses to 50 yet still rules out 0.
        for (int32_t j = i - kOnsetPeakCells; j <= i + kOnsetPeakCells && strongest; ++j) {
            if (j == i || !IsOnsetCandidate(level[j], rise[j])) continue;
            // i must beat j: a larger rise, or the same rise and earlier.
            strongest = rise[i] > rise[j] || (rise[i] == rise[j] && i < j);
        }
        onset[i] = strongest ? 1 : 0;
    }
}

}  // namespace aswf
