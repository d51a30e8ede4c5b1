#include "vocal/vocal_stage.h"

#include <algorithm>
#include <cstring>

#include "core/numeric.h"
#include "core/render.h"
#include "vocal/centre_mask.h"
#include "vocal/vocal_high.h"

namespace aswf {
namespace {

void ClearOverlap(VocalBuffers& buffers) {
    std::fill(buffers.overlapL.begin(), buffers.overlapL.end(), 0.0);
    std::fill(buffers.overlapR.begin(), buffers.overlapR.end(), 0.0);
}

// Computes hop `hop` into hopOut and moves the overlap memory on by one
// block; the scheduler decides which memory it starts from. False when the
// file could not be read for it.
bool MakeVocalHop(AswfStream& stream, int32_t hop) {
    VocalBuffers& buffers = stream.vocal.buffers;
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

    // The sums read the old tail before the new one replaces it.
    double* overlapL = buffers.overlapL.data();
    double* overlapR = buffers.overlapR.data();
    for (int32_t j = 0; j < half; ++j) {
        overlapL[j] = blockL[j] + overlapL[half + j];
        overlapR[j] = blockR[j] + overlapR[half + j];
        out[j] = StereoFrame{overlapL[j], overlapR[j]};
    }
    std::memcpy(overlapL + half, blockL + half, sizeof(double) * static_cast<size_t>(half));
    std::memcpy(overlapR + half, blockR + half, sizeof(double) * static_cast<size_t>(half));
    return read;
}

}  // namespace

void PrepareVocalWork(AswfStream& stream) {
    const int32_t n = stream.vocal.blockSize;
    VocalBuffers& buffers = stream.vocal.buffers;
    ResizeZeroed(buffers.tables, CentreTableSize(n));
    ResizeZeroed(buffers.indices, CentreIndexSize(n));
    ResizeZeroed(buffers.scratch, CentreScratchSize(n));
    ResizeZeroed(buffers.source, static_cast<size_t>(n));
    MakeCentreTables(n, buffers.tables.data(), buffers.indices.data());
    PrepareVocalHigh(stream);
}

bool ReadVocal(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out) {
    VocalState& vocal = stream.vocal;
    if (vocal.reset) {
        vocal.cursor = {};
        vocal.high.cursor = {};
        vocal.reset = false;
    }
    if (vocal.settings.mode == 0) return ReadWave(stream, sourcePos, count, out);
    if (stream.quality == Quality::kHigh) return ReadVocalHigh(stream, sourcePos, count, out);
    const int64_t half = vocal.blockSize / 2;
    int64_t pos = sourcePos;
    int64_t remaining = count;
    bool read = true;
    // Runs once even for count <= 0: the hop holding sourcePos is computed.
    do {
        // |pos| < 2^32 and half >= 512, so every hop number fits an int32
        // and none equals kNoHop.
        const auto hop = static_cast<int32_t>(FloorDiv(pos, half));
        if (hop != vocal.cursor.hopIndex) {
            // Hops up to 0 have no predecessor inside the signal: their
            // memory is zero whichever way they are reached, so a forward
            // run from before the start and a jump give the same hop 0.
            bool hopRead = true;
            if (hop <= 0) {
                ClearOverlap(vocal.buffers);
            } else if (int64_t{hop} != int64_t{vocal.cursor.hopIndex} + 1) {
                hopRead = MakeVocalHop(stream, hop - 1);
            }
            hopRead = MakeVocalHop(stream, hop) && hopRead;
            // A hop made while the file could not be read is served once but
            // not held: the next read makes it again, from the file if it has
            // come back, as a jump to it would.
            vocal.cursor.hopIndex = hopRead ? hop : kNoHop;
            read = read && hopRead;
        }
        const int64_t offset = pos - int64_t{hop} * half;
        const int64_t frames = std::min(remaining, half - offset);
        if (frames <= 0) break;
        std::copy_n(vocal.buffers.hopOut.data() + offset, frames, out);
        out += frames;
        pos += frames;
        remaining -= frames;
    } while (remaining > 0);
    return read;
}

}  // namespace aswf
