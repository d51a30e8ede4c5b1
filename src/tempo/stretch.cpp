#include "tempo/stretch.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/numeric.h"
#include "mix/matrix.h"
#include "tempo/alignment.h"

namespace aswf {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Source frames [position, position + count) from the matrix stage. Frames at
// position 2147483647 and beyond have no 32-bit position: they lie past the
// end of any file and are silence, so no stage beneath sees a sum that
// overflows.
void FetchInput(AswfStream& stream, int64_t position, int64_t count, StereoFrame* out) {
    if (count <= 0) return;
    const int64_t end = std::min(position + count, kInt32Max);
    if (end > position) {
        ReadMixed(stream, static_cast<int32_t>(position), static_cast<int32_t>(end - position),
                  out);
    }
    const int64_t readable = std::max<int64_t>(end - position, 0);
    std::fill(out + readable, out + count, StereoFrame{});
}

struct BlockSizes {
    int32_t sequence;  // F
    int32_t overlap;   // N
    int32_t seek;      // S
};

// F, N and S in the order of multiplication that fixes their rounding. False
// for settings the arrays were not sized for (a pitch outside the range that
// the setter admits).
bool BlockSizesFor(const AswfStream& stream, BlockSizes* sizes) {
    const double rate = stream.sampleRate;
    const double pitch = stream.pitch;
    if (!TruncToInt32((0.04 * rate) * pitch, &sizes->sequence)) return false;
    if (!TruncToInt32((0.02 * rate) * pitch, &sizes->overlap)) return false;
    if (!TruncToInt32(rate * 0.03, &sizes->seek)) return false;
    if (sizes->sequence < 0 || sizes->overlap < 0 || sizes->seek < 0) return false;
    return int64_t{sizes->sequence} <= static_cast<int64_t>(stream.stretchOut.size()) &&
           int64_t{sizes->overlap} <= static_cast<int64_t>(stream.tail.size()) &&
           int64_t{sizes->sequence} + sizes->overlap + sizes->seek <=
               static_cast<int64_t>(stream.stretchIn.size());
}

}  // namespace

int32_t ReadStretched(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    // Bypassed: nothing of this stage is read or written, so a reset raised
    // at speed 1.0 waits for the first stretched read.
    if (stream.speed == 1.0) {
        ReadMixed(stream, position, count, out);
        return 0;
    }
    if (stream.resetStretch != 0) {
        stream.tailFrames = 0;
        stream.stretchOutStart = 0;
        stream.stretchOutFrames = 0;
        stream.stretchInStart = 0;
        stream.stretchInFrames = 0;
        stream.seamHeld = 0;
        stream.resetStretch = 0;
    }
    int64_t pos = position;
    int64_t remaining = count;
    do {
        int64_t blockEnd = int64_t{stream.stretchOutStart} + stream.stretchOutFrames;
        if (pos == int64_t{stream.stretchOutStart} - 1 && stream.seamHeld != 0) {
            if (remaining <= 0) break;  // served from the seam: no block to build
            *out++ = stream.seamFrame;
            ++pos;
            --remaining;
            continue;
        }
        if (pos < stream.stretchOutStart || pos >= blockEnd) {
            // A block can only begin at a 32-bit position; and with no frames
            // in a block (sample rate times pitch below 25) the read could
            // never advance. Either way the rest of the request is silence.
            if (pos > kInt32Max) break;
            MakeStretchBlock(stream, static_cast<int32_t>(pos));
            blockEnd = int64_t{stream.stretchOutStart} + stream.stretchOutFrames;
            if (pos >= blockEnd) break;
        }
        const int64_t k = std::min(blockEnd - pos, remaining);
        if (k <= 0) break;  // a count of 0 or less copies nothing
        const StereoFrame* from = stream.stretchOut.data() + (pos - stream.stretchOutStart);
        std::copy(from, from + k, out);
        out += k;
        pos += k;
        remaining -= k;
    } while (remaining > 0);
    if (remaining > 0) std::fill(out, out + remaining, StereoFrame{});
    return 0;
}

int32_t MakeStretchBlock(AswfStream& stream, int32_t a) {
    // Only a forward step along the grid keeps the frame before the new
    // block; any other block leaves nothing to serve one frame back.
    const bool forward = stream.stretchOutFrames > 0 &&
                         int64_t{stream.stretchOutStart} + stream.stretchOutFrames == a;
    if (forward)
        stream.seamFrame = stream.stretchOut[static_cast<size_t>(stream.stretchOutFrames) - 1];
    stream.seamHeld = forward ? 1 : 0;
    BlockSizes sizes{};
    const int32_t held = stream.tailFrames;
    // The search may reach S + L - 1 frames into stretchIn.
    if (!BlockSizesFor(stream, &sizes) || held < 0 ||
        int64_t{held} > static_cast<int64_t>(stream.tail.size()) ||
        int64_t{sizes.seek} + held > static_cast<int64_t>(stream.stretchIn.size())) {
        stream.stretchOutStart = a;
        stream.stretchOutFrames = 0;
        return 0;
    }
    const int32_t f = sizes.sequence;
    const int32_t n = sizes.overlap;
    const int32_t s = sizes.seek;
    const int32_t g = n + s + f;
    const int32_t l = held;
    StereoFrame* in = stream.stretchIn.data();

    // Input. A product that is no finite 32-bit position reads silence and
    // leaves nothing held for the next block to reuse.
    int32_t b = 0;
    const bool located = TruncToInt32(static_cast<double>(a) * stream.speed, &b);
    if (located) {
        const int64_t start = stream.stretchInStart;
        const int64_t end = start + stream.stretchInFrames;
        if (start <= b && b < end && end <= int64_t{b} + g) {
            const int64_t kept = end - b;
            std::memmove(in, in + (b - start), static_cast<size_t>(kept) * sizeof(StereoFrame));
            FetchInput(stream, end, g - kept, in + kept);
        } else {
            FetchInput(stream, b, g, in);
        }
        stream.stretchInStart = b;
        stream.stretchInFrames = g;
    } else {
        std::fill(in, in + g, StereoFrame{});
        stream.stretchInStart = 0;
        stream.stretchInFrames = 0;
    }

    // Alignment search over 2 * trunc(L / 2) tail frames.
    int32_t best = 0;
    if (l > 0 && s > 0) {
        const int32_t compared = 2 * (l / 2);
        // After a steep fall of the pitch the comparison reaches past the
        // G frames just fetched; those frames are fetched too rather than
        // compared stale. They are not counted as held.
        const int64_t reach = int64_t{s} + compared - 1;
        if (reach > g) {
            if (located) {
                FetchInput(stream, int64_t{b} + g, reach - g, in + g);
            } else {
                std::fill(in + g, in + reach, StereoFrame{});
            }
        }
        best = FindAlignment(stream.tail.data(), in, compared, s);
    }

    // Crossfade out of the tail. The weight is the running sum v += t, not
    // k / L: its rounding is part of the result.
    StereoFrame* out = stream.stretchOut.data();
    StereoFrame* tail = stream.tail.data();
    const StereoFrame* from = in + best;
    if (l > 0) {
        const double t = 1.0 / l;
        double v = 0.0;
        const int32_t fade = std::min(l, f);
        for (int32_t k = 0; k < fade; ++k) {
            out[k].left = tail[k].left * (1.0 - v) + from[k].left * v;
            out[k].right = tail[k].right * (1.0 - v) + from[k].right * v;
            v = v + t;
        }
    }
    for (int32_t k = l; k < f; ++k) out[k] = from[k];

    // The new tail continues the block at its own offset; the old one has
    // been read above.
    std::copy(from + f, from + f + n, tail);
    stream.tailFrames = n;
    stream.stretchOutStart = a;
    stream.stretchOutFrames = f;
    return 0;
}

}  // namespace aswf
