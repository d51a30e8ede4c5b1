#include "tempo/stretch.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/numeric.h"
#include "tempo/alignment.h"
#include "tempo/stretch_high.h"

namespace aswf {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

}  // namespace

bool FetchInput(AswfStream& stream, int64_t sourcePos, int64_t count, StereoFrame* out) {
    if (count <= 0) return true;
    const int64_t end = std::min(sourcePos + count, kInt32Max);
    bool read = true;
    if (end > sourcePos) {
        read = ReadMixed(stream, static_cast<int32_t>(sourcePos),
                         static_cast<int32_t>(end - sourcePos), out);
    }
    const int64_t readable = std::max<int64_t>(end - sourcePos, 0);
    std::fill(out + readable, out + count, StereoFrame{});
    return read;
}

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
    const StretchBuffers& buffers = stream.stretch.buffers;
    if (!TruncToInt32((0.04 * rate) * pitch, &sizes->sequenceFrames)) return false;
    if (!TruncToInt32((0.02 * rate) * pitch, &sizes->overlapFrames)) return false;
    if (!TruncToInt32(rate * 0.03, &sizes->seekFrames)) return false;
    if (sizes->sequenceFrames < 0 || sizes->overlapFrames < 0 || sizes->seekFrames < 0) {
        return false;
    }
    return int64_t{sizes->sequenceFrames} <= static_cast<int64_t>(buffers.block.size()) &&
           int64_t{sizes->overlapFrames} <= static_cast<int64_t>(buffers.tail.size()) &&
           int64_t{sizes->sequenceFrames} + sizes->overlapFrames + sizes->seekFrames <=
               static_cast<int64_t>(buffers.input.size());
}

// Step one: inputFrames source frames from trunc(stretchedPos * speed) into
// the input buffer, reusing those the last block already fetched. A product
// that is no finite 32-bit position reads silence and leaves nothing held for
// the next block to reuse, and so does a fetch the file could not serve.
// Returns whether the input has a source position (stored in *sourcePos).
bool LoadInput(AswfStream& stream, int32_t stretchedPos, int32_t inputFrames, int32_t* sourcePos) {
    StretchCursor& cursor = stream.stretch.cursor;
    StereoFrame* in = stream.stretch.buffers.input.data();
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
    StereoFrame* in = stream.stretch.buffers.input.data();
    if (located) {
        FetchInput(stream, int64_t{sourcePos} + inputFrames, reachFrames - inputFrames,
                   in + inputFrames);
    } else {
        std::fill(in + inputFrames, in + reachFrames, StereoFrame{});
    }
}

// Step three: the block from the input at offset best, faded in over the
// heldFrames of the old tail, and the new tail after it. The weight is the
// running sum v += t, not k / heldFrames: its rounding is part of the result.
void CrossfadeFromTail(AswfStream& stream, int32_t best, int32_t heldFrames,
                       const BlockSizes& sizes) {
    StretchBuffers& buffers = stream.stretch.buffers;
    StereoFrame* out = buffers.block.data();
    StereoFrame* tail = buffers.tail.data();
    const StereoFrame* from = buffers.input.data() + best;
    const int32_t sequenceFrames = sizes.sequenceFrames;
    if (heldFrames > 0) {
        const double t = 1.0 / heldFrames;
        double v = 0.0;
        const int32_t fade = std::min(heldFrames, sequenceFrames);
        for (int32_t k = 0; k < fade; ++k) {
            out[k].left = tail[k].left * (1.0 - v) + from[k].left * v;
            out[k].right = tail[k].right * (1.0 - v) + from[k].right * v;
            v = v + t;
        }
    }
    for (int32_t k = heldFrames; k < sequenceFrames; ++k) out[k] = from[k];

    // The new tail continues the block at its own offset; the old one has
    // been read above.
    std::copy(from + sequenceFrames, from + sequenceFrames + sizes.overlapFrames, tail);
    stream.stretch.cursor.tailFrames = sizes.overlapFrames;
}

}  // namespace

void ReadStretched(AswfStream& stream, int32_t stretchedPos, int32_t count, StereoFrame* out) {
    // Bypassed: nothing of this stage is read or written, so a reset raised
    // at speed 1.0 waits for the first stretched read.
    if (stream.stretch.settings.speed == 1.0) {
        ReadMixed(stream, stretchedPos, count, out);
        return;
    }
    StretchState& stretch = stream.stretch;
    if (stretch.reset) {
        stretch.cursor = {};
        stretch.reset = false;
    }
    const StretchCursor& cursor = stretch.cursor;
    int64_t pos = stretchedPos;
    int64_t remaining = count;
    do {
        int64_t blockEnd = int64_t{cursor.blockStart} + cursor.blockFrames;
        if (pos == int64_t{cursor.blockStart} - 1 && cursor.seamHeld) {
            if (remaining <= 0) break;  // served from the seam: no block to build
            *out++ = cursor.seamFrame;
            ++pos;
            --remaining;
            continue;
        }
        if (pos < cursor.blockStart || pos >= blockEnd) {
            // A block can only begin at a 32-bit position; and with no frames
            // in a block (sample rate times pitch below 25) the read could
            // never advance. Either way the rest of the request is silence.
            if (pos > kInt32Max) break;
            MakeStretchBlock(stream, static_cast<int32_t>(pos));
            blockEnd = int64_t{cursor.blockStart} + cursor.blockFrames;
            if (pos >= blockEnd) break;
        }
        const int64_t frames = std::min(blockEnd - pos, remaining);
        if (frames <= 0) break;  // a count of 0 or less copies nothing
        const StereoFrame* from = stretch.buffers.block.data() + (pos - cursor.blockStart);
        std::copy(from, from + frames, out);
        out += frames;
        pos += frames;
        remaining -= frames;
    } while (remaining > 0);
    if (remaining > 0) std::fill(out, out + remaining, StereoFrame{});
}

void MakeStretchBlock(AswfStream& stream, int32_t stretchedPos) {
    StretchState& stretch = stream.stretch;
    StretchCursor& cursor = stretch.cursor;
    // Only a forward step along the grid keeps the frame before the new
    // block; any other block leaves nothing to serve one frame back.
    const bool forward =
        cursor.blockFrames > 0 && int64_t{cursor.blockStart} + cursor.blockFrames == stretchedPos;
    if (forward)
        cursor.seamFrame = stretch.buffers.block[static_cast<size_t>(cursor.blockFrames) - 1];
    cursor.seamHeld = forward;
    if (stream.quality == Quality::kHigh) {
        if (MakeHighStretchBlock(stream, stretchedPos)) return;
        // Settings the high engine does not take: the block below, after
        // which the tail continues no source position that engine knows.
        cursor.high.tailKnown = false;
    }
    BlockSizes sizes{};
    const int32_t heldFrames = cursor.tailFrames;
    // The search may reach seekFrames + heldFrames - 1 frames into the input.
    if (!BlockSizesFor(stream, &sizes) || heldFrames < 0 ||
        int64_t{heldFrames} > static_cast<int64_t>(stretch.buffers.tail.size()) ||
        int64_t{sizes.seekFrames} + heldFrames >
            static_cast<int64_t>(stretch.buffers.input.size())) {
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
        best = FindAlignment(stretch.buffers.tail.data(), stretch.buffers.input.data(),
                             comparedFrames, sizes.seekFrames);
    }

    CrossfadeFromTail(stream, best, heldFrames, sizes);
    cursor.blockStart = stretchedPos;
    cursor.blockFrames = sizes.sequenceFrames;
}

}  // namespace aswf
