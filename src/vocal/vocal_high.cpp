#include "vocal/vocal_high.h"

#include <algorithm>
#include <cstring>

#include "source/wave_source.h"
#include "vocal/centre_estimate.h"
#include "vocal/vocal_stage.h"

namespace aswf {
namespace {

// Four blocks overlap at every frame: a hop is a quarter of a block.
constexpr int32_t kOverlap = 4;

// Blocks four times the exact engine's, about 370 ms at any rate: the finer
// bins leave more of a voice's partials alone in their bins, apart from the
// band's, and the hop of a quarter block still follows a sung note.
constexpr int32_t kBlocksPerExactBlock = 4;

int64_t FloorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

int32_t SourcePosition(int64_t position) {
    return static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
}

// Processes block b and adds it to the overlap: afterwards hopOut holds hop
// b, complete, and the overlap the partial sums of hops b + 1 ... b + 3.
// A hop's frames are summed in block order, from the first block that
// covers them, whichever way the run reached it: that order is what makes a
// jump give the codes of a forward run.
void AddVocalBlock(AswfStream& stream, int32_t block) {
    VocalHigh& high = stream.vocalHigh;
    const int32_t n = high.blockSize;
    const int32_t hop = n / kOverlap;
    const int32_t start = SourcePosition(int64_t{block} * hop);
    // Zeroed before every read: frames the source leaves unwritten are
    // processed as silence.
    StereoFrame* frames = high.source.data();
    std::fill_n(frames, n, StereoFrame{});
    ReadWave(stream, start, n, frames);
    double* left = high.blockL.data();
    double* right = high.blockR.data();
    for (int32_t i = 0; i < n; ++i) {
        left[i] = frames[i].left;
        right[i] = frames[i].right;
    }

    const CentreLimits limits =
        MakeCentreLimits(n, static_cast<double>(stream.sampleRate), stream.vcutLowHz,
                         stream.vcutHighHz, stream.vcutPhaseLimit);
    const EstimateWork work =
        EstimateWorkOver(n, high.tables.data(), high.indices.data(), high.scratch.data());
    EstimateCentreBlock(left, right, n, stream.vcutMode, limits, work);
    ++high.blocks;

    StereoFrame* sums = high.overlap.data();
    const int32_t held = n - hop;
    for (int32_t i = 0; i < held; ++i) {
        sums[i].left = sums[i].left + left[i];
        sums[i].right = sums[i].right + right[i];
    }
    for (int32_t i = held; i < n; ++i) sums[i] = StereoFrame{left[i], right[i]};
    std::copy_n(sums, hop, high.hopOut.data());
    std::memmove(sums, sums + hop, sizeof(StereoFrame) * static_cast<size_t>(held));
}

}  // namespace

void PrepareVocalHigh(AswfStream& stream) {
    VocalHigh& high = stream.vocalHigh;
    high.blockSize = kBlocksPerExactBlock * stream.blockSize;
    const int32_t n = high.blockSize;
    high.tables.assign(EstimateTableSize(n), 0.0);
    high.indices.assign(EstimateIndexSize(n), 0);
    high.scratch.assign(EstimateScratchSize(n), 0.0);
    high.source.assign(static_cast<size_t>(n), StereoFrame{});
    high.blockL.assign(static_cast<size_t>(n), 0.0);
    high.blockR.assign(static_cast<size_t>(n), 0.0);
    high.overlap.assign(static_cast<size_t>(n), StereoFrame{});
    high.hopOut.assign(static_cast<size_t>(n / kOverlap), StereoFrame{});
    high.hopIndex = kNoHop;
    MakeEstimateTables(n, high.tables.data(), high.indices.data());
}

void ForgetVocalHigh(AswfStream& stream) { stream.vocalHigh.hopIndex = kNoHop; }

int32_t ReadVocalHigh(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    // Mono has no centre to tell from its sides: it passes as it is.
    if (stream.channels != 2) {
        ReadWave(stream, position, count, out);
        return 0;
    }
    VocalHigh& high = stream.vocalHigh;
    const int64_t hopFrames = high.blockSize / kOverlap;
    int64_t pos = position;
    int64_t remaining = count;
    // Runs once even for count <= 0: the hop holding position is computed.
    do {
        // |pos| < 2^32 and hopFrames >= 1024, so every hop number fits an
        // int32 with room for the three before it, and none equals kNoHop.
        const auto hop = static_cast<int32_t>(FloorDiv(pos, hopFrames));
        if (hop != high.hopIndex) {
            // A jump rebuilds the overlap from the three blocks before:
            // blocks that begin before the file read its silence, so the
            // start needs no special case and does not fade in.
            if (int64_t{hop} != int64_t{high.hopIndex} + 1) {
                std::fill(high.overlap.begin(), high.overlap.end(), StereoFrame{});
                for (int32_t before = kOverlap - 1; before > 0; --before) {
                    AddVocalBlock(stream, hop - before);
                }
            }
            AddVocalBlock(stream, hop);
            high.hopIndex = hop;
        }
        const int64_t offset = pos - int64_t{hop} * hopFrames;
        const int64_t frames = std::min(remaining, hopFrames - offset);
        if (frames <= 0) break;
        std::copy_n(high.hopOut.data() + offset, frames, out);
        out += frames;
        pos += frames;
        remaining -= frames;
    } while (remaining > 0);
    return 0;
}

}  // namespace aswf
