#include "vocal/vocal_high.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "source/wave_source.h"
#include "vocal/centre_estimate.h"
#include "vocal/hop_schedule.h"

namespace aswf {
namespace {

// Four blocks overlap at every frame: a hop is a quarter of a block.
constexpr int32_t kOverlap = 4;

// Blocks four times the exact engine's, 256 to 512 ms at every rate from 8
// to 128 kHz (371 ms at 44.1 kHz):
// the finer bins leave more of a voice's partials alone in their bins,
// apart from the band's (on the quality benchmark 1.7 dB more of the voice
// goes than with blocks of blockSize), and a hop of a quarter block still
// follows a sung note.
constexpr int32_t kBlocksPerExactBlock = 4;

// Adds a processed block of n to the sums of the hops it covers, its last
// hop starting the sums of a new one; the first hop, now complete, goes to
// hopOut and the sums move on by a hop.
void OverlapAdd(const double* left, const double* right, int32_t n, StereoFrame* sums,
                StereoFrame* hopOut) {
    const int32_t hop = n / kOverlap;
    const int32_t held = n - hop;
    for (int32_t i = 0; i < held; ++i) {
        sums[i].left = sums[i].left + left[i];
        sums[i].right = sums[i].right + right[i];
    }
    for (int32_t i = held; i < n; ++i) sums[i] = StereoFrame{left[i], right[i]};
    std::copy_n(sums, hop, hopOut);
    std::memmove(sums, sums + hop, sizeof(StereoFrame) * static_cast<size_t>(held));
}

// Processes block b and adds it to the overlap: afterwards hopOut holds hop
// b, complete, and the overlap the partial sums of hops b + 1 ... b + 3.
// A hop's frames are summed in block order, from the first block that
// covers them, whichever way the run reached it: that order is what makes a
// jump give the codes of a forward run. False when the file could not be
// read for it.
bool AddVocalBlock(AswfStream& stream, int32_t block) {
    VocalHigh& high = stream.vocal.high;
    VocalHighBuffers& buffers = high.buffers;
    const int32_t n = high.blockSize;
    const int32_t hop = n / kOverlap;
    StereoFrame* frames = buffers.source.data();
    const bool read = ReadWave(stream, ClampToInt32(int64_t{block} * hop), n, frames);
    double* left = buffers.blockL.data();
    double* right = buffers.blockR.data();
    // The transform spreads a NaN or an infinity over every frame of the
    // block and both channels (28672 frames of silence through the overlap):
    // taken as silence, it costs what a one-sample dropout costs. A finite
    // sample passes as it is.
    for (int32_t i = 0; i < n; ++i) {
        left[i] = std::isfinite(frames[i].left) ? frames[i].left : 0.0;
        right[i] = std::isfinite(frames[i].right) ? frames[i].right : 0.0;
    }

    const VocalSettings& settings = stream.vocal.settings;
    const CentreLimits limits =
        MakeCentreLimits(n, static_cast<double>(stream.source.sampleRate), settings.lowHz,
                         settings.highHz, settings.phaseLimit);
    const EstimateWork work = EstimateWorkOver(n, buffers.tables.data(), buffers.scratch.data());
    EstimateCentreBlock(left, right, n, settings.mode, limits, work);
    ++high.blocks;
    OverlapAdd(left, right, n, buffers.overlap.data(), buffers.hopOut.data());
    return read;
}

}  // namespace

void OpenVocalHigh(AswfStream& stream) {
    VocalHigh& high = stream.vocal.high;
    VocalHighBuffers& buffers = high.buffers;
    high.blockSize = kBlocksPerExactBlock * stream.vocal.blockSize;
    const int32_t n = high.blockSize;
    ResizeZeroed(buffers.tables, EstimateTableSize(n));
    ResizeZeroed(buffers.scratch, EstimateScratchSize(n));
    ResizeZeroed(buffers.source, static_cast<size_t>(n));
    ResizeZeroed(buffers.blockL, static_cast<size_t>(n));
    ResizeZeroed(buffers.blockR, static_cast<size_t>(n));
    ResizeZeroed(buffers.overlap, static_cast<size_t>(n));
    ResizeZeroed(buffers.hopOut, static_cast<size_t>(n / kOverlap));
    MakeEstimateTables(n, buffers.tables.data());
}

bool ReadVocalHigh(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out) {
    // Mono has no centre to tell from its sides: it passes as it is.
    if (stream.source.channels != 2) return ReadWave(stream, sourcePos, count, out);
    VocalHigh& high = stream.vocal.high;
    const int64_t hopFrames = high.blockSize / kOverlap;
    return ServeHops(high.cursor, hopFrames, high.buffers.hopOut.data(), sourcePos, count, out,
                     [&](int32_t hop, bool follows) {
                         // A jump rebuilds the overlap from the three blocks
                         // before: blocks that begin before the file read its
                         // silence, so the start needs no special case and
                         // does not fade in.
                         bool read = true;
                         if (!follows) {
                             std::fill(high.buffers.overlap.begin(), high.buffers.overlap.end(),
                                       StereoFrame{});
                             for (int32_t before = kOverlap - 1; before > 0; --before) {
                                 read = AddVocalBlock(stream, hop - before) && read;
                             }
                         }
                         return AddVocalBlock(stream, hop) && read;
                     });
}

}  // namespace aswf
