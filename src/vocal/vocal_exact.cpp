#include "vocal/vocal_exact.h"

#include <algorithm>
#include <cstring>

#include "core/numeric.h"
#include "source/wave_source.h"
#include "vocal/centre_mask.h"
#include "vocal/hop_schedule.h"

namespace aswf {
namespace {

void ClearOverlap(VocalExactBuffers& buffers) {
    std::fill(buffers.overlapL.begin(), buffers.overlapL.end(), 0.0);
    std::fill(buffers.overlapR.begin(), buffers.overlapR.end(), 0.0);
}

// The hop out is a processed block's first half plus the last block's
// second half, which the overlap holds; the sums read that old half before
// the new one replaces it.
void OverlapAdd(const double* blockL, const double* blockR, int32_t n, double* overlapL,
                double* overlapR, StereoFrame* out) {
    const int32_t half = n / 2;
    for (int32_t j = 0; j < half; ++j) {
        overlapL[j] = blockL[j] + overlapL[half + j];
        overlapR[j] = blockR[j] + overlapR[half + j];
        out[j] = StereoFrame{overlapL[j], overlapR[j]};
    }
    std::memcpy(overlapL + half, blockL + half, sizeof(double) * static_cast<size_t>(half));
    std::memcpy(overlapR + half, blockR + half, sizeof(double) * static_cast<size_t>(half));
}

// Computes hop `hop` into hopOut and moves the overlap memory on by one
// block; the scheduler decides which memory it starts from. False when the
// file could not be read for it.
bool MakeVocalHop(AswfStream& stream, int32_t hop) {
    VocalExactBuffers& buffers = stream.vocal.exact.buffers;
    StereoFrame* out = buffers.hopOut.data();
    const int32_t n = stream.vocal.blockSize;
    const int32_t half = n / 2;
    const int32_t sourcePos = ClampToInt32(int64_t{hop} * half);
    if (stream.source.channels != 2) return ReadWave(stream, sourcePos, half, out);
    StereoFrame* source = buffers.source.data();
    const bool read = ReadWave(stream, sourcePos, n, source);
    double* blockL = buffers.blockL.data();
    double* blockR = buffers.blockR.data();
    for (int32_t i = 0; i < n; ++i) {
        blockL[i] = source[i].left;
        blockR[i] = source[i].right;
    }
    const VocalSettings& settings = stream.vocal.settings;
    const CentreWork work =
        CentreWorkOver(n, buffers.tables.data(), buffers.indices.data(), buffers.scratch.data());
    CancelCentre(blockL, blockR, settings.mode, static_cast<double>(stream.source.sampleRate),
                 settings.lowHz, settings.highHz, settings.phaseLimit, n, work);

    OverlapAdd(blockL, blockR, n, buffers.overlapL.data(), buffers.overlapR.data(), out);
    return read;
}

}  // namespace

void OpenVocalExact(AswfStream& stream) {
    const int32_t n = stream.vocal.blockSize;
    const auto blockSize = static_cast<size_t>(n);
    VocalExactBuffers& buffers = stream.vocal.exact.buffers;
    ResizeZeroed(buffers.blockL, blockSize);
    ResizeZeroed(buffers.blockR, blockSize);
    ResizeZeroed(buffers.overlapL, blockSize);
    ResizeZeroed(buffers.overlapR, blockSize);
    ResizeZeroed(buffers.hopOut, blockSize / 2);
    ResizeZeroed(buffers.tables, CentreTableSize(n));
    ResizeZeroed(buffers.indices, CentreIndexSize(n));
    ResizeZeroed(buffers.scratch, CentreScratchSize(n));
    ResizeZeroed(buffers.source, blockSize);
    MakeCentreTables(n, buffers.tables.data(), buffers.indices.data());
}

bool ReadVocalExact(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out) {
    VocalExact& exact = stream.vocal.exact;
    const int64_t half = stream.vocal.blockSize / 2;
    return ServeHops(exact.cursor, half, exact.buffers.hopOut.data(), sourcePos, count, out,
                     [&](int32_t hop, bool follows) {
                         // Hops up to 0 have no predecessor inside the
                         // signal: their memory is zero whichever way they
                         // are reached, so a forward run from before the
                         // start and a jump give the same hop 0.
                         bool read = true;
                         if (hop <= 0) {
                             ClearOverlap(exact.buffers);
                         } else if (!follows) {
                             read = MakeVocalHop(stream, hop - 1);
                         }
                         return MakeVocalHop(stream, hop) && read;
                     });
}

}  // namespace aswf
