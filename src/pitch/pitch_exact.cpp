#include "pitch/pitch_exact.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "aswf.h"
#include "core/request_frames.h"
#include "pitch/pitch.h"

namespace aswf {

namespace {

// The stretched frame at or before output position x: the product's floor,
// so that the interpolation weight stays within [0, 1) below zero as well.
// At and above zero this is the truncation the conversion makes.
int64_t FloorProduct(int64_t x, double pitch) {
    const double product = static_cast<double>(x) * pitch;
    auto whole = static_cast<int64_t>(product);
    if (static_cast<double>(whole) > product) --whole;
    return whole;
}

// Output positions outputPos .. outputPos + count - 1 (count >= 1), all
// within the served range.
void Resample(AswfStream& stream, int32_t outputPos, int32_t count, double pitch,
              StereoFrame* out) {
    // Served positions keep both products within 32 bits.
    const auto stretchedPos = static_cast<int32_t>(FloorProduct(outputPos, pitch));
    const auto lastStretchedPos = static_cast<int32_t>(FloorProduct(outputPos + (count - 1), pitch));
    // The stretched frames the request spans, D, and one more for the
    // interpolation partner of the last.
    const int64_t spanFrames = int64_t{lastStretchedPos} - stretchedPos + 1;
    // Where the products fall between whole frames moves the span by a
    // frame: the handle keeps the most a request of this count can span.
    const auto mostFrames = static_cast<int64_t>(std::ceil((count - 1) * pitch)) + 3;
    StereoFrame* stretched =
        TakeFrames(stream.pitch.exact.work.stretched, spanFrames + 1, mostFrames);
    ReadStretchedSpan(stream, stretchedPos, spanFrames + 1, stretched);
    const StereoFrame* frames = stretched;
    for (int32_t i = 0; i < count; ++i) {
        const double offset = static_cast<double>(outputPos + i) * pitch - stretchedPos;
        // With the floor as the base the offset is never below 0, and j lies
        // in [0, D - 1]; only where the subtraction rounds the last offset up
        // to D does the frame pair move one back, and w = 0 gives the same
        // value from within the D + 1 frames.
        const auto j = std::clamp(static_cast<int64_t>(offset), int64_t{0}, spanFrames - 1);
        const double w = static_cast<double>(j + 1) - offset;
        // w weighs the earlier frame; the later one gets 1 - w, not offset - j.
        out[i].left = frames[j].left * w + frames[j + 1].left * (1.0 - w);
        out[i].right = frames[j].right * w + frames[j + 1].right * (1.0 - w);
    }
}

// A count of 0 or less writes nothing, but the stretch stage is still asked
// for the (at most two) frames from the stretched position, which may build a
// block there.
void TouchStretched(AswfStream& stream, int32_t outputPos, int32_t count, double pitch,
                    int64_t lastServedPos) {
    const int64_t lastOutputPos = int64_t{outputPos} + count - 1;
    if (outputPos < -lastServedPos || outputPos > lastServedPos) return;
    const auto stretchedPos = static_cast<int32_t>(FloorProduct(outputPos, pitch));
    const int64_t lastStretchedPos = FloorProduct(lastOutputPos, pitch);
    const int64_t frames = lastStretchedPos - stretchedPos + 2;
    StereoFrame* stretched = TakeFrames(stream.pitch.exact.work.stretched, frames);
    ReadStretched(stream, stretchedPos, static_cast<int32_t>(std::max<int64_t>(frames, 0)),
                  stretched);
}

}  // namespace

void ReadPitchedExact(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out) {
    const double pitch = stream.pitch.settings.ratio;
    // Only the setter's range is served; the record holds nothing else.
    if (!(pitch >= ASWF_PITCH_MIN && pitch <= ASWF_PITCH_MAX)) {
        if (count > 0) std::fill(out, out + count, StereoFrame{});
        return;
    }
    if (count <= 0) {
        TouchStretched(stream, outputPos, count, pitch, LastServedPosition(pitch));
        return;
    }
    int64_t first = 0;
    int64_t last = 0;
    if (!TrimToServed(pitch, outputPos, count, out, &first, &last)) return;
    Resample(stream, static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1), pitch,
             out + (first - outputPos));
    ReleasePitchTemporaries(stream);
}

}  // namespace aswf
