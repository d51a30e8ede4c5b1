#include "stretch/stretch.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "aswf.h"
#include "stretch/block_lengths.h"
#include "stretch/stretch_exact.h"
#include "stretch/stretch_high.h"

namespace aswf {
namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The longest tail, block and input the exact engine takes, in seconds of
// the source's rate, with room to spare: at the highest pitch a tail is an
// overlap, and the input a block, its overlap and a seek window.
constexpr double kTailSeconds = 0.1;
constexpr double kBlockSeconds = 0.4;
static_assert(kTailSeconds >= kOverlapSeconds * kStretchMaxPitch);
static_assert(kBlockSeconds >=
              (kSequenceSeconds + kOverlapSeconds) * kStretchMaxPitch + kSeekSeconds);

// How far past the current block's end a read continues the grid, by the
// engine that builds the next block: an ordinary block of the exact
// engine's, a warm-up of the high engine's.
int32_t ContinuedFrames(const AswfStream& stream) {
    switch (stream.quality) {
        case Quality::kExact:
            break;
        case Quality::kHigh:
            if (const int32_t frames = HighStretchContinuedFrames(stream); frames > 0)
                return frames;
            break;
    }
    return ExactStretchBlockFrames(stream);
}

// Builds the block that serves stretchedPos, which lies outside the current
// block. The grid a read front to back lays down must not depend on where
// the host cut it: above pitch 2 the pitch stage's next request starts a
// frame or two past where the last one stopped, and a host may skip a little
// ahead. So a read that lands less than ContinuedFrames past the current
// block's end gets the blocks in between, built one after another as one
// long request would have built them; a read further ahead or behind starts
// a block where it reads.
void MakeBlockServing(AswfStream& stream, int32_t stretchedPos) {
    const StretchSharedCursor& cursor = stream.stretch.shared.cursor;
    int64_t blockEnd = int64_t{cursor.blockStart} + cursor.blockFrames;
    const int64_t ahead = int64_t{stretchedPos} - blockEnd;
    if (cursor.blockFrames <= 0 || ahead < 0 || ahead >= ContinuedFrames(stream)) {
        MakeStretchBlock(stream, stretchedPos);
        return;
    }
    // blockEnd <= stretchedPos, so each block begins at a 32-bit position.
    while (blockEnd <= stretchedPos) {
        MakeStretchBlock(stream, static_cast<int32_t>(blockEnd));
        const int64_t next = int64_t{cursor.blockStart} + cursor.blockFrames;
        if (next <= blockEnd) return;  // an empty block: the grid goes no further
        blockEnd = next;
    }
}

}  // namespace

void OpenStretch(AswfStream& stream) {
    StretchState& stretch = stream.stretch;
    stretch.settings.speed = ASWF_DEFAULT_SPEED;
    const double rate = stream.source.sampleRate;
    ResizeZeroed(stretch.shared.buffers.tail, static_cast<size_t>(rate * kTailSeconds));
    ResizeZeroed(stretch.shared.buffers.block, static_cast<size_t>(rate * kBlockSeconds));
    ResizeZeroed(stretch.exact.buffers.input, static_cast<size_t>(rate * kBlockSeconds));
    OpenStretchHigh(stream);
}

bool StretchBypassed(const AswfStream& stream) { return stream.stretch.settings.speed == 1.0; }

bool StretchResetPending(const AswfStream& stream) { return stream.stretch.reset; }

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

void CrossfadeBlock(const StereoFrame* tail, const StereoFrame* from, int32_t fade,
                    int32_t fadeOver, int32_t len, StereoFrame* out) {
    if (fade > 0) {
        const double t = 1.0 / fadeOver;
        double v = 0.0;
        for (int32_t k = 0; k < fade; ++k) {
            out[k].left = tail[k].left * (1.0 - v) + from[k].left * v;
            out[k].right = tail[k].right * (1.0 - v) + from[k].right * v;
            v = v + t;
        }
    }
    if (len > fade) std::copy(from + fade, from + len, out + fade);
}

void ReadStretched(AswfStream& stream, int32_t stretchedPos, int32_t count, StereoFrame* out) {
    // Bypassed: nothing of this stage is read or written, so a reset raised
    // at speed 1.0 waits for the first stretched read.
    if (StretchBypassed(stream)) {
        ReadMixed(stream, stretchedPos, count, out);
        return;
    }
    StretchState& stretch = stream.stretch;
    if (stretch.reset) {
        stretch.shared.cursor = {};
        stretch.exact.cursor = {};
        stretch.high.cursor = {};
        stretch.reset = false;
    }
    const StretchSharedCursor& cursor = stretch.shared.cursor;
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
            MakeBlockServing(stream, static_cast<int32_t>(pos));
            blockEnd = int64_t{cursor.blockStart} + cursor.blockFrames;
            if (pos < cursor.blockStart || pos >= blockEnd) break;
        }
        const int64_t frames = std::min(blockEnd - pos, remaining);
        if (frames <= 0) break;  // a count of 0 or less copies nothing
        const StereoFrame* from = stretch.shared.buffers.block.data() + (pos - cursor.blockStart);
        std::copy(from, from + frames, out);
        out += frames;
        pos += frames;
        remaining -= frames;
    } while (remaining > 0);
    if (remaining > 0) std::fill(out, out + remaining, StereoFrame{});
}

void MakeStretchBlock(AswfStream& stream, int32_t stretchedPos) {
    StretchState& stretch = stream.stretch;
    StretchSharedCursor& cursor = stretch.shared.cursor;
    // Only a forward step along the grid keeps the frame before the new
    // block; any other block leaves nothing to serve one frame back.
    const bool forward =
        cursor.blockFrames > 0 && int64_t{cursor.blockStart} + cursor.blockFrames == stretchedPos;
    if (forward) {
        cursor.seamFrame =
            stretch.shared.buffers.block[static_cast<size_t>(cursor.blockFrames) - 1];
    }
    cursor.seamHeld = forward;
    switch (stream.quality) {
        case Quality::kExact:
            break;
        case Quality::kHigh:
            if (MakeHighStretchBlock(stream, stretchedPos)) return;
            // Settings the high engine does not take: the exact engine's
            // block, which the high engine's frames do not continue.
            stretch.high.cursor.framesHeld = false;
            break;
    }
    MakeExactStretchBlock(stream, stretchedPos);
}

}  // namespace aswf
