#include "tempo/pitch.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "aswf.h"
#include "tempo/pitch_high.h"
#include "tempo/stretch.h"

namespace aswf {

namespace {

// Largest |x * pitch| served: both c and last + 1 are then 32-bit positions.
// Output positions beyond it have no stretched position and are silence.
constexpr double kStretchedLimit = 2147483646.0;

// Output positions X with |X * pitch| <= kStretchedLimit form [-hi, hi];
// negation is exact, so the range is symmetric.
int64_t LastServedPosition(double pitch) {
    auto hi = static_cast<int64_t>(kStretchedLimit / pitch);
    while (hi > 0 && static_cast<double>(hi) * pitch > kStretchedLimit) --hi;
    while (static_cast<double>(hi + 1) * pitch <= kStretchedLimit) ++hi;
    return hi;
}

std::vector<StereoFrame> ZeroFrames(int64_t frames) {
    if (frames <= 0) return {};
    if (static_cast<uint64_t>(frames) >
        std::numeric_limits<std::ptrdiff_t>::max() / sizeof(StereoFrame)) {
        throw std::bad_alloc();
    }
    return std::vector<StereoFrame>(static_cast<size_t>(frames));
}

// The stretch stage serves adjacent pieces exactly as one read, so a range
// longer than one int32 count is asked for in pieces.
void ReadStretchedRange(AswfStream& stream, int32_t position, int64_t frames, StereoFrame* out) {
    int64_t pos = position;
    while (frames > 0) {
        const int64_t piece = std::min<int64_t>(frames, std::numeric_limits<int32_t>::max());
        ReadStretched(stream, static_cast<int32_t>(pos), static_cast<int32_t>(piece), out);
        pos += piece;
        out += piece;
        frames -= piece;
    }
}

// x .. x + count - 1 (count >= 1) all within the served range.
void Resample(AswfStream& stream, int32_t x, int32_t count, double pitch, StereoFrame* out) {
    const auto c = static_cast<int32_t>(static_cast<double>(x) * pitch);
    const auto last = static_cast<int32_t>(static_cast<double>(x + (count - 1)) * pitch);
    const int64_t d = int64_t{last} - c + 1;
    std::vector<StereoFrame> temp = ZeroFrames(d + 1);
    ReadStretchedRange(stream, c, d + 1, temp.data());
    const StereoFrame* frames = temp.data();
    for (int32_t i = 0; i < count; ++i) {
        const double e = static_cast<double>(x + i) * pitch - c;
        // For non-negative positions j already lies in [0, D - 1]. Far below
        // zero the subtraction can round e up to D; the frame pair then
        // moves one back, and w = 0 gives the same value from within the
        // D + 1 frames.
        const auto j = std::clamp(static_cast<int64_t>(e), int64_t{0}, d - 1);
        const double w = static_cast<double>(j + 1) - e;
        // w weighs the earlier frame; the later one gets 1 - w, not e - j.
        out[i].left = frames[j].left * w + frames[j + 1].left * (1.0 - w);
        out[i].right = frames[j].right * w + frames[j + 1].right * (1.0 - w);
    }
}

// A count of 0 or less writes nothing, but the stretch stage is still asked
// for the (at most two) frames from c, which may build a block there.
void TouchStretched(AswfStream& stream, int32_t x, int32_t count, double pitch, int64_t hi) {
    const int64_t lastX = int64_t{x} + count - 1;
    if (x < -hi || x > hi) return;
    const auto c = static_cast<int32_t>(static_cast<double>(x) * pitch);
    const auto last = static_cast<int64_t>(static_cast<double>(lastX) * pitch);
    const int64_t frames = last - c + 2;
    std::vector<StereoFrame> temp = ZeroFrames(frames);
    ReadStretched(stream, c, static_cast<int32_t>(std::max<int64_t>(frames, 0)), temp.data());
}

}  // namespace

int32_t ReadPitched(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    if (stream.quality == ASWF_QUALITY_HIGH) return ReadPitchedHigh(stream, position, count, out);
    const double pitch = stream.pitch;
    if (pitch == 1.0) {
        ReadStretched(stream, position, count, out);
        return 0;
    }
    // Only the setter's range [0.25, 4] is served; the record holds nothing else.
    if (!(pitch >= 0.25 && pitch <= 4.0)) {
        if (count > 0) std::fill(out, out + count, StereoFrame{});
        return 0;
    }
    const int64_t hi = LastServedPosition(pitch);
    if (count <= 0) {
        TouchStretched(stream, position, count, pitch, hi);
        return 0;
    }
    // The request, less the output positions whose products leave the range
    // and those past the last 32-bit position.
    const int64_t first = std::max<int64_t>(position, -hi);
    const int64_t last =
        std::min({int64_t{position} + count - 1, hi, int64_t{std::numeric_limits<int32_t>::max()}});
    if (first > last) {
        std::fill(out, out + count, StereoFrame{});
        return 0;
    }
    std::fill(out, out + (first - position), StereoFrame{});
    std::fill(out + (last + 1 - position), out + count, StereoFrame{});
    Resample(stream, static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1), pitch,
             out + (first - position));
    return 0;
}

}  // namespace aswf
