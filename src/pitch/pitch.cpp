/*
 * Serves output frames by reading the stretch stage at positions scaled by the pitch ratio.
 * ReadPitched takes a pending reset first, then picks the path by quality and ratio. The helpers
 * below it keep that scaling within 32-bit stretched positions and put silence wherever a request
 * falls outside them.
 */
#include "pitch/pitch.h"

#include <algorithm>
#include <limits>

#include "aswf.h"
#include "core/request_frames.h"
#include "pitch/pitch_exact.h"
#include "pitch/pitch_high.h"

namespace aswf {

void OpenPitch(AswfStream& stream) {
    stream.pitch.settings.ratio = ASWF_DEFAULT_PITCH;
    OpenPitchHigh(stream);
}

void ReadPitched(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out) {
    // Taken at once, even while the stretch stage is bypassed and its own
    // reset waits: what the history holds was read before the reset.
    if (stream.pitch.reset) {
        stream.pitch.high.cursor = {};
        stream.pitch.reset = false;
    }
    switch (stream.quality) {
        case Quality::kExact:
            break;
        case Quality::kHigh:
            ReadPitchedHigh(stream, outputPos, count, out);
            return;
    }
    // Only the exact quality gets this shortcut; high quality goes through its own reader even at
    // ratio 1.0.
    if (stream.pitch.settings.ratio == 1.0) {
        ReadStretched(stream, outputPos, count, out);
        return;
    }
    ReadPitchedExact(stream, outputPos, count, out);
}

void ReleasePitchTemporaries(AswfStream& stream) noexcept {
    ReleaseOnce(stream.pitch.exact.work.stretched);
}

// Largest position whose product with pitch stays within the limit: 1073741823 for pitch 2.0. The
// division rounds, so the loops settle the result on the product itself. Pitch must be positive.
int64_t LastServedPosition(double pitch) {
    constexpr double kStretchedLimit = 2147483646.0;
    auto hi = static_cast<int64_t>(kStretchedLimit / pitch);
    while (hi > 0 && static_cast<double>(hi) * pitch > kStretchedLimit) --hi;
    while (static_cast<double>(hi + 1) * pitch <= kStretchedLimit) ++hi;
    return hi;
}

// On true, the caller must still fill the inclusive range first to last; the rest of out is
// already silent. At pitch 2.0, position 1073741820 and count 10, four frames remain and six are
// zeroed.
bool TrimToServed(double pitch, int32_t outputPos, int32_t count, StereoFrame* out, int64_t* first,
                  int64_t* last) {
    // The request, less the output positions whose products leave the range
    // and those past the last 32-bit position.
    const int64_t hi = LastServedPosition(pitch);
    *first = std::max<int64_t>(outputPos, -hi);
    *last = std::min(
        {int64_t{outputPos} + count - 1, hi, int64_t{std::numeric_limits<int32_t>::max()}});
    if (*first > *last) {
        std::fill(out, out + count, StereoFrame{});
        return false;
    }
    std::fill(out, out + (*first - outputPos), StereoFrame{});
    std::fill(out + (*last + 1 - outputPos), out + count, StereoFrame{});
    return true;
}

// The stretch stage serves adjacent pieces exactly as one read.
void ReadStretchedSpan(AswfStream& stream, int64_t stretchedPos, int64_t frames, StereoFrame* out) {
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    while (frames > 0) {
        int64_t piece = frames;
        if (stretchedPos < kInt32Min) {
            piece = std::min(frames, kInt32Min - stretchedPos);
            std::fill(out, out + piece, StereoFrame{});
        } else if (stretchedPos > kInt32Max) {
            // Nothing beyond this point can be served, so piece stays at all remaining frames and
            // the loop ends.
            std::fill(out, out + piece, StereoFrame{});
        } else {
            piece = std::min(frames, kInt32Max - stretchedPos + 1);
            // The 32-bit range holds more frames than an int32_t count can express.
            piece = std::min(piece, kInt32Max);
            ReadStretched(stream, static_cast<int32_t>(stretchedPos), static_cast<int32_t>(piece),
                          out);
        }
        stretchedPos += piece;
        out += piece;
        frames -= piece;
    }
}

}  // namespace aswf
