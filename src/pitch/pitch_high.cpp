#include "pitch/pitch_high.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "aswf.h"
#include "pitch/pitch.h"
#include "pitch/resampler.h"

namespace aswf {

namespace {

// Output frames resampled per pass, so that a request of any length needs
// only a few thousand frames of temporaries. Passes continue one another
// through the history, exactly as consecutive requests do.
constexpr int32_t kPassFrames = 2048;

// The widest filter, at the highest pitch the setter admits.
constexpr double kWidestPitch = ASWF_PITCH_MAX;

// The frames a pass's span can hold: where the products fall between whole
// frames moves a span by a frame, and one that continues the history
// reaches back over it, so the span is sized for the most any pass can
// need rather than for the pass at hand.
size_t SpanCapacity() {
    const auto taps = static_cast<size_t>(ResamplerTaps(kWidestPitch));
    const auto reach = static_cast<size_t>(std::ceil((kPassFrames - 1) * kWidestPitch));
    return std::max(reach + taps + 2, taps + 1);
}

// The table for the pitch in force, rebuilt only when the pitch changes, from
// the window kept for its taps.
void PrepareHighPitch(PitchHigh& high, double pitch) {
    PitchHighTable& table = high.table;
    if (table.ratio == pitch && table.taps != 0) return;
    const int32_t taps = ResamplerTaps(pitch);
    if (table.windowTaps != taps) {
        FillResamplerWindow(taps, high.buffers.window.data());
        table.windowTaps = taps;
    }
    FillResamplerTable(pitch, taps, high.buffers.window.data(), high.buffers.grid.data(),
                       high.buffers.table.data());
    table.taps = taps;
    table.ratio = pitch;
}

struct Pass {
    double pitch;
    ResamplerFrameKernel kernel;
};

// The history after a pass that read the stretched frames [lo, end): the
// last history.size() frames before the furthest read, end, or all of them
// since the read that began the history when that is fewer. The frames
// before lo come from the history the pass continued; the window is the
// same whichever passes brought the stage to end.
void KeepHistory(PitchHighBuffers& buffers, PitchHighCursor& cursor, bool continued, int64_t lo,
                 int64_t end, const StereoFrame* span) {
    StereoFrame* history = buffers.history.data();
    const auto size = static_cast<int64_t>(buffers.history.size());
    const int64_t start = std::max(continued ? cursor.historyStart : lo, end - size);
    int64_t held = 0;
    if (start < lo) {
        held = lo - start;
        const StereoFrame* from = history + (start - cursor.historyStart);
        if (from != history) std::copy(from, from + held, history);
    }
    const int64_t fromSpan = std::max(start, lo);
    std::copy(span + (fromSpan - lo), span + (end - lo), history + held);
    cursor.historyStart = start;
    cursor.historyFrames = static_cast<int32_t>(end - start);
}

// Output positions [x, x + count), all served.
void ResamplePass(AswfStream& stream, const Pass& pass, int32_t x, int32_t count,
                  StereoFrame* out) {
    PitchHigh& high = stream.pitch.high;
    PitchHighBuffers& buffers = high.buffers;
    PitchHighCursor& cursor = high.cursor;
    const int32_t taps = high.table.taps;
    const int32_t half = taps / 2;
    const auto firstWhole = static_cast<int64_t>(std::floor(static_cast<double>(x) * pass.pitch));
    const auto lastWhole =
        static_cast<int64_t>(std::floor(static_cast<double>(x + (count - 1)) * pass.pitch));
    // The stretched frames every tap of the pass reaches.
    const int64_t lo = firstWhole - half + 1;
    int64_t end = lastWhole + half + 1;

    // The history is a function of the positions read since it began, so
    // whether a pass continues it is too: a jump back or a change of key
    // takes the same path however the requests before it were cut.
    const int64_t heldEnd = cursor.historyStart + cursor.historyFrames;
    const bool continues = cursor.historyFrames > 0 && cursor.historyStart <= lo && lo <= heldEnd;
    if (continues) end = std::max(end, heldEnd);
    const int64_t spanFrames = end - lo;
    // Never more than the span was sized for (SpanCapacity); were it so,
    // the pass would be silence rather than a write past the buffer.
    if (spanFrames > static_cast<int64_t>(buffers.span.size())) {
        std::fill(out, out + count, StereoFrame{});
        cursor = {};
        return;
    }
    StereoFrame* span = buffers.span.data();
    std::fill(span, span + spanFrames, StereoFrame{});
    if (continues) {
        const StereoFrame* held = buffers.history.data() + (lo - cursor.historyStart);
        std::copy(held, held + (heldEnd - lo), span);
        ReadStretchedSpan(stream, heldEnd, end - heldEnd, span + (heldEnd - lo));
    } else {
        ReadStretchedSpan(stream, lo, spanFrames, span);
    }
    KeepHistory(buffers, cursor, continues, lo, end, span);

    // A non-finite frame would reach every output frame whose taps cover it.
    double* left = buffers.left.data();
    double* right = buffers.right.data();
    for (int64_t i = 0; i < spanFrames; ++i) {
        left[i] = std::isfinite(span[i].left) ? span[i].left : 0.0;
        right[i] = std::isfinite(span[i].right) ? span[i].right : 0.0;
    }

    const double* table = buffers.table.data();
    const size_t rowSize = static_cast<size_t>(2) * taps;
    for (int32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(x + i) * pass.pitch;
        const double whole = std::floor(t);
        // Both exact: the fraction has no more bits than t, and the phase
        // count is a power of two.
        const double phase = (t - whole) * kResamplerPhases;
        const auto row = static_cast<int32_t>(phase);
        const double g = phase - row;
        const int64_t first = static_cast<int64_t>(whole) - half + 1;
        out[i] = pass.kernel(table + rowSize * static_cast<size_t>(row), taps, g,
                             left + (first - lo), right + (first - lo));
    }
}

}  // namespace

void OpenPitchHigh(AswfStream& stream) {
    PitchHighBuffers& buffers = stream.pitch.high.buffers;
    const int32_t taps = ResamplerTaps(kWidestPitch);
    ResizeZeroed(buffers.table, ResamplerTableSize(taps));
    ResizeZeroed(buffers.window, ResamplerWindowSize(taps));
    ResizeZeroed(buffers.grid, ResamplerWindowSize(taps));
    ResizeZeroed(buffers.history, static_cast<size_t>(taps));
    ResizeZeroed(buffers.span, SpanCapacity());
    ResizeZeroed(buffers.left, SpanCapacity());
    ResizeZeroed(buffers.right, SpanCapacity());
}

void ReadPitchedHigh(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out) {
    PitchHigh& high = stream.pitch.high;
    const double pitch = stream.pitch.settings.ratio;
    if (pitch == 1.0) {
        // The identity needs no filter; the stretch stage moves on without
        // the history, which is stale from here.
        high.cursor = {};
        ReadStretched(stream, outputPos, count, out);
        return;
    }
    if (count <= 0) return;
    if (!(pitch >= ASWF_PITCH_MIN && pitch <= ASWF_PITCH_MAX)) {
        std::fill(out, out + count, StereoFrame{});
        return;
    }
    // The stretch stage starts afresh at its next read: so does the history.
    // While the stage is bypassed its reset waits, and the history's with it.
    if (StretchResetPending(stream) && !StretchBypassed(stream)) high.cursor = {};
    PrepareHighPitch(high, pitch);

    int64_t first = 0;
    int64_t last = 0;
    if (!TrimToServed(pitch, outputPos, count, out, &first, &last)) return;

    const Pass pass{pitch, FastestResamplerKernel()};
    for (int64_t x = first; x <= last; x += kPassFrames) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(kPassFrames, last - x + 1));
        ResamplePass(stream, pass, static_cast<int32_t>(x), n, out + (x - outputPos));
    }
}

}  // namespace aswf
