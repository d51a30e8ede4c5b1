#include "stretch/stretch_exact.h"

#include <algorithm>
#include <cstring>

#include "core/numeric.h"
#include "stretch/alignment.h"
#include "stretch/block_lengths.h"
#include "stretch/stretch.h"

namespace aswf {
namespace {

// In stretched frames: a block is sequenceFrames long, fades over
// overlapFrames out of the tail, and its input may start anywhere within
// seekFrames of where the tail's continuation would.
struct BlockSizes {
    int32_t sequenceFrames;
    int32_t overlapFrames;
    int32_t seekFrames;
};

// The sizes in the order of multiplication that fixes their rounding. False
// for settings the buffers were not sized for (a pitch outside the range
// that the setter admits).
bool BlockSizesFor(const AswfStream& stream, BlockSizes* sizes) {
    const double rate = stream.source.sampleRate;
    const double pitch = stream.pitch.settings.ratio;
    const StretchSharedBuffers& buffers = stream.stretch.shared.buffers;
    const ZeroedBuffer<StereoFrame>& input = stream.stretch.exact.buffers.input;
    if (!TruncToInt32((kSequenceSeconds * rate) * pitch, &sizes->sequenceFrames)) return false;
    if (!TruncToInt32((kOverlapSeconds * rate) * pitch, &sizes->overlapFrames)) return false;
    if (!TruncToInt32(rate * kSeekSeconds, &sizes->seekFrames)) return false;
    if (sizes->sequenceFrames < 0 || sizes->overlapFrames < 0 || sizes->seekFrames < 0) {
        return false;
    }
    return int64_t{sizes->sequenceFrames} <= static_cast<int64_t>(buffers.block.size()) &&
           int64_t{sizes->overlapFrames} <= static_cast<int64_t>(buffers.tail.size()) &&
           int64_t{sizes->sequenceFrames} + sizes->overlapFrames + sizes->seekFrames <=
               static_cast<int64_t>(input.size());
}

// Step one: inputFrames source frames from trunc(stretchedPos * speed) into
// the input buffer, reusing those the last block already fetched. A product
// that is no finite 32-bit position reads silence and leaves nothing held for
// the next block to reuse, and so does a fetch the file could not serve.
// Returns whether the input has a source position (stored in *sourcePos).
bool LoadInput(AswfStream& stream, int32_t stretchedPos, int32_t inputFrames, int32_t* sourcePos) {
    StretchExactCursor& cursor = stream.stretch.exact.cursor;
    StereoFrame* in = stream.stretch.exact.buffers.input.data();
    if (!TruncToInt32(static_cast<double>(stretchedPos) * stream.stretch.settings.speed,
                      sourcePos)) {
        std::fill(in, in + inputFrames, StereoFrame{});
        cursor.inputStart = 0;
        cursor.inputFrames = 0;
        return false;
    }
    const int64_t from = *sourcePos;
    const int64_t heldStart = cursor.inputStart;
    const int64_t heldEnd = heldStart + cursor.inputFrames;
    bool read = false;
    if (heldStart <= from && from < heldEnd && heldEnd <= from + inputFrames) {
        const int64_t kept = heldEnd - from;
        std::memmove(in, in + (from - heldStart), static_cast<size_t>(kept) * sizeof(StereoFrame));
        read = FetchInput(stream, heldEnd, inputFrames - kept, in + kept);
    } else {
        read = FetchInput(stream, from, inputFrames, in);
    }
    cursor.inputStart = *sourcePos;
    cursor.inputFrames = read ? inputFrames : 0;
    return true;
}

// Step two: after a steep fall of the pitch the alignment search reaches
// reachFrames into the input, past the inputFrames just loaded; those frames
// are fetched too rather than compared stale. They are not counted as held.
void ExtendForSearch(AswfStream& stream, bool located, int32_t sourcePos, int32_t inputFrames,
                     int64_t reachFrames) {
    if (reachFrames <= inputFrames) return;
    StereoFrame* in = stream.stretch.exact.buffers.input.data();
    if (located) {
        FetchInput(stream, int64_t{sourcePos} + inputFrames, reachFrames - inputFrames,
                   in + inputFrames);
    } else {
        std::fill(in + inputFrames, in + reachFrames, StereoFrame{});
    }
}

// Step three: the block from the input at offset best, faded in over the
// heldFrames of the old tail, and the new tail after it.
void CrossfadeFromTail(AswfStream& stream, int32_t best, int32_t heldFrames,
                       const BlockSizes& sizes) {
    StretchShared& shared = stream.stretch.shared;
    const StereoFrame* from = stream.stretch.exact.buffers.input.data() + best;
    const int32_t fade = std::min(heldFrames, sizes.sequenceFrames);
    CrossfadeBlock(shared.buffers.tail.data(), from, fade, heldFrames, sizes.sequenceFrames,
                   shared.buffers.block.data());
    // The new tail continues the block at its own offset; the old one has
    // been read above.
    std::copy(from + sizes.sequenceFrames, from + sizes.sequenceFrames + sizes.overlapFrames,
              shared.buffers.tail.data());
    shared.cursor.tailFrames = sizes.overlapFrames;
}

}  // namespace

int32_t ExactStretchBlockFrames(const AswfStream& stream) {
    BlockSizes sizes{};
    return BlockSizesFor(stream, &sizes) ? sizes.sequenceFrames : 0;
}

void MakeExactStretchBlock(AswfStream& stream, int32_t stretchedPos) {
    StretchState& stretch = stream.stretch;
    StretchSharedCursor& cursor = stretch.shared.cursor;
    const StretchSharedBuffers& buffers = stretch.shared.buffers;
    BlockSizes sizes{};
    const int32_t heldFrames = cursor.tailFrames;
    const auto inputSize = static_cast<int64_t>(stretch.exact.buffers.input.size());
    // The search may reach seekFrames + heldFrames - 1 frames into the input.
    if (!BlockSizesFor(stream, &sizes) || heldFrames < 0 ||
        int64_t{heldFrames} > static_cast<int64_t>(buffers.tail.size()) ||
        int64_t{sizes.seekFrames} + heldFrames > inputSize) {
        cursor.blockStart = stretchedPos;
        cursor.blockFrames = 0;
        return;
    }
    const int32_t inputFrames = sizes.overlapFrames + sizes.seekFrames + sizes.sequenceFrames;

    int32_t sourcePos = 0;
    const bool located = LoadInput(stream, stretchedPos, inputFrames, &sourcePos);

    // The alignment search compares 2 * trunc(heldFrames / 2) tail frames.
    int32_t best = 0;
    if (heldFrames > 0 && sizes.seekFrames > 0) {
        const int32_t comparedFrames = 2 * (heldFrames / 2);
        ExtendForSearch(stream, located, sourcePos, inputFrames,
                        int64_t{sizes.seekFrames} + comparedFrames - 1);
        best = FindAlignment(buffers.tail.data(), stretch.exact.buffers.input.data(),
                             comparedFrames, sizes.seekFrames);
    }

    CrossfadeFromTail(stream, best, heldFrames, sizes);
    cursor.blockStart = stretchedPos;
    cursor.blockFrames = sizes.sequenceFrames;
}

}  // namespace aswf
