#include "pitch/pitch_exact.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "aswf.h"
#include "core/request_frames.h"
#include "pitch/pitch.h"

namespace aswf {

namespace {

// The stretched frame at or before a product of output position and pitch:
// its floor, so that the interpolation weight stays within (0, 1] below zero
// as well. At and above zero this is the truncation the conversion makes.
int64_t FloorOf(double product) {
    auto whole = static_cast<int64_t>(product);
    if (static_cast<double>(whole) > product) --whole;
    return whole;
}

int64_t StretchedFrameOf(int64_t outputPos, double pitch) {
    return FloorOf(static_cast<double>(outputPos) * pitch);
}

// Output positions outputPos .. outputPos + count - 1 (count >= 1), all
// within the served range.
void Resample(AswfStream& stream, int32_t outputPos, int32_t count, double pitch,
              StereoFrame* out) {
    // Served positions keep both products within 32 bits.
    const auto stretchedPos = static_cast<int32_t>(StretchedFrameOf(outputPos, pitch));
    const auto lastStretchedPos =
        static_cast<int32_t>(StretchedFrameOf(outputPos + (count - 1), pitch));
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
        // The weight from the frame's own product, not from its offset to
        // the request's first: that offset rounds where the request reaches
        // further below zero than the frame lies, and the weight would then
        // depend on where the request began. From zero on the two are the
        // same double, both exact differences of exact operands.
        const double product = static_cast<double>(outputPos + i) * pitch;
        const int64_t whole = FloorOf(product);
        const int64_t j = whole - stretchedPos;  // in [0, D - 1]: the product grows with i
        const double w = static_cast<double>(whole + 1) - product;
        // w weighs the earlier frame; the later one gets 1 - w, not product - whole.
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
    const auto stretchedPos = static_cast<int32_t>(StretchedFrameOf(outputPos, pitch));
    const int64_t lastStretchedPos = StretchedFrameOf(lastOutputPos, pitch);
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
