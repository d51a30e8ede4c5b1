#include "vocal/vocal_stage.h"

#include <algorithm>
#include <cstring>

#include "aswf.h"
#include "source/wave_source.h"
#include "vocal/centre_mask.h"
#include "vocal/vocal_high.h"

namespace aswf {
namespace {

int64_t FloorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// Positions past either end of int32 hold silence at the source, and so
// does the clamped position the read is given instead.
int32_t SourcePosition(int64_t position) {
    return static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
}

void ClearOverlap(AswfStream& stream) {
    std::fill(stream.overlapL.begin(), stream.overlapL.end(), 0.0);
    std::fill(stream.overlapR.begin(), stream.overlapR.end(), 0.0);
}

// Computes hop `hop` into hopOut and moves the overlap memory on by one
// block; the scheduler decides which memory it starts from.
void MakeVocalHop(AswfStream& stream, int32_t hop) {
    StereoFrame* out = stream.hopOut.data();
    const int32_t n = stream.blockSize;
    const int32_t half = n / 2;
    const int32_t start = SourcePosition(int64_t{hop} * half);
    if (stream.channels != 2) {
        ReadWave(stream, start, half, out);
        return;
    }
    // Zeroed before every read: frames the source has no decoder for are
    // left unwritten, and the block is then processed as silence (a file
    // that cannot be reopened gives silence by itself).
    StereoFrame* source = stream.vocalSource.data();
    std::fill_n(source, n, StereoFrame{});
    ReadWave(stream, start, n, source);
    double* blockL = stream.blockL.data();
    double* blockR = stream.blockR.data();
    for (int32_t i = 0; i < n; ++i) {
        blockL[i] = source[i].left;
        blockR[i] = source[i].right;
    }
    const CentreWork work = CentreWorkOver(n, stream.vocalTables.data(), stream.vocalIndices.data(),
                                           stream.vocalScratch.data());
    CancelCentre(blockL, blockR, stream.vcutMode, static_cast<double>(stream.sampleRate),
                 stream.vcutLowHz, stream.vcutHighHz, stream.vcutPhaseLimit, n, work);
    ++stream.vocalBlocks;

    // The sums read the old tail before the new one replaces it.
    double* overlapL = stream.overlapL.data();
    double* overlapR = stream.overlapR.data();
    for (int32_t j = 0; j < half; ++j) {
        overlapL[j] = blockL[j] + overlapL[half + j];
        overlapR[j] = blockR[j] + overlapR[half + j];
        out[j] = StereoFrame{overlapL[j], overlapR[j]};
    }
    std::memcpy(overlapL + half, blockL + half, sizeof(double) * static_cast<size_t>(half));
    std::memcpy(overlapR + half, blockR + half, sizeof(double) * static_cast<size_t>(half));
}

}  // namespace

void PrepareVocalWork(AswfStream& stream) {
    const int32_t n = stream.blockSize;
    stream.vocalTables.assign(CentreTableSize(n), 0.0);
    stream.vocalScratch.assign(CentreScratchSize(n), 0.0);
    stream.vocalIndices.assign(CentreIndexSize(n), 0);
    stream.vocalSource.assign(static_cast<size_t>(n), StereoFrame{});
    MakeCentreTables(n, stream.vocalTables.data(), stream.vocalIndices.data());
    PrepareVocalHigh(stream);
}

int32_t ReadVocal(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    if (stream.resetVocal != 0) {
        stream.hopIndex = kNoHop;
        ForgetVocalHigh(stream);
        stream.resetVocal = 0;
    }
    if (stream.vcutMode == 0) {
        ReadWave(stream, position, count, out);
        return 0;
    }
    if (stream.quality == ASWF_QUALITY_HIGH) return ReadVocalHigh(stream, position, count, out);
    const int64_t half = stream.blockSize / 2;
    int64_t pos = position;
    int64_t remaining = count;
    // Runs once even for count <= 0: the hop holding position is computed.
    do {
        // |pos| < 2^32 and half >= 512, so every hop number fits an int32
        // and none equals kNoHop.
        const auto hop = static_cast<int32_t>(FloorDiv(pos, half));
        if (hop != stream.hopIndex) {
            // Hops up to 0 have no predecessor inside the signal: their
            // memory is zero whichever way they are reached, so a forward
            // run from before the start and a jump give the same hop 0.
            if (hop <= 0) {
                ClearOverlap(stream);
            } else if (int64_t{hop} != int64_t{stream.hopIndex} + 1) {
                MakeVocalHop(stream, hop - 1);
            }
            MakeVocalHop(stream, hop);
            stream.hopIndex = hop;
        }
        const int64_t offset = pos - int64_t{hop} * half;
        const int64_t frames = std::min(remaining, half - offset);
        if (frames <= 0) break;
        std::copy_n(stream.hopOut.data() + offset, frames, out);
        out += frames;
        pos += frames;
        remaining -= frames;
    } while (remaining > 0);
    return 0;
}

}  // namespace aswf
