#include "tempo/pitch_high.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "core/render.h"
#include "tempo/pitch.h"
#include "tempo/resampler.h"

namespace aswf {

namespace {

// Output frames resampled per pass, so that a request of any length needs
// only a few thousand frames of temporaries. Passes continue one another
// through the history, exactly as consecutive requests do.
constexpr int32_t kPassFrames = 2048;

// The table for the pitch in force, rebuilt only when the pitch changes, from
// the window kept for its taps; the history is sized once for the widest
// filter.
void PrepareHighPitch(PitchHighState& state, double pitch) {
    const auto historyCapacity = static_cast<size_t>(ResamplerTaps(4.0));
    if (state.history.size() < historyCapacity) {
        state.history.assign(historyCapacity, StereoFrame{});
        state.cursor = {};
    }
    if (state.tableRatio == pitch && !state.table.empty()) return;
    const int32_t taps = ResamplerTaps(pitch);
    if (state.windowTaps != taps || state.window.empty()) {
        FillResamplerWindow(taps, state.window);
        state.windowTaps = taps;
    }
    FillResamplerTable(pitch, taps, state.window, state.work.grid, state.table);
    state.tableTaps = taps;
    state.tableRatio = pitch;
}

// Room for the span of any pass of up to passFrames output frames at the
// pitch: where the products fall between whole frames moves a span by a
// frame, and one that continues the history reaches back over it, so the
// span is sized for the most rather than for this pass.
void ReserveSpan(PitchHighWork& work, double pitch, int32_t taps, int64_t passFrames,
                 size_t historyFrames) {
    const auto most = std::max<size_t>(
        static_cast<size_t>(std::ceil(static_cast<double>(passFrames - 1) * pitch)) +
            static_cast<size_t>(taps) + 2,
        historyFrames + 1);
    if (work.span.capacity() < most) work.span.reserve(most);
    if (work.left.capacity() < most) work.left.reserve(most);
    if (work.right.capacity() < most) work.right.reserve(most);
}

struct Pass {
    double pitch;
    bool keepHistory;  // false while the stretch stage is bypassed
    ResamplerFrameKernel kernel;
    // The stretched frames a pass reaches, then the same as one array per
    // channel, the form the kernels read (the stream's, kept between calls).
    std::vector<StereoFrame>* span;
    std::vector<double>* left;
    std::vector<double>* right;
};

// Output positions [x, x + count), all served.
void ResamplePass(AswfStream& stream, const Pass& pass, int32_t x, int32_t count,
                  StereoFrame* out) {
    PitchHighState& state = stream.pitch.high;
    const int32_t taps = state.tableTaps;
    const int32_t half = taps / 2;
    const auto firstWhole = static_cast<int64_t>(std::floor(static_cast<double>(x) * pass.pitch));
    const auto lastWhole =
        static_cast<int64_t>(std::floor(static_cast<double>(x + (count - 1)) * pass.pitch));
    // The stretched frames every tap of the pass reaches.
    const int64_t lo = firstWhole - half + 1;
    int64_t end = lastWhole + half + 1;

    const int64_t heldEnd = state.cursor.historyStart + state.cursor.historyFrames;
    const bool continues = pass.keepHistory && state.cursor.historyFrames > 0 &&
                           state.cursor.historyStart <= lo && lo <= heldEnd;
    if (continues) end = std::max(end, heldEnd);
    std::vector<StereoFrame>& span = *pass.span;
    span.assign(static_cast<size_t>(end - lo), StereoFrame{});
    if (continues) {
        const StereoFrame* held = state.history.data() + (lo - state.cursor.historyStart);
        std::copy(held, held + (heldEnd - lo), span.data());
        ReadStretchedSpan(stream, heldEnd, end - heldEnd, span.data() + (heldEnd - lo));
    } else {
        ReadStretchedSpan(stream, lo, end - lo, span.data());
    }
    if (pass.keepHistory) {
        const int64_t kept =
            std::min<int64_t>(end - lo, static_cast<int64_t>(state.history.size()));
        std::copy(span.data() + (end - lo - kept), span.data() + (end - lo), state.history.data());
        state.cursor.historyStart = end - kept;
        state.cursor.historyFrames = static_cast<int32_t>(kept);
    } else {
        state.cursor.historyFrames = 0;
    }

    std::vector<double>& left = *pass.left;
    std::vector<double>& right = *pass.right;
    left.resize(span.size());
    right.resize(span.size());
    for (size_t i = 0; i < span.size(); ++i) {
        left[i] = span[i].left;
        right[i] = span[i].right;
    }

    const double* table = state.table.data();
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
                             left.data() + (first - lo), right.data() + (first - lo));
    }
}

}  // namespace

void ReadPitchedHigh(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out) {
    PitchHighState& state = stream.pitch.high;
    const double pitch = stream.pitch.settings.ratio;
    if (pitch == 1.0) {
        // The identity needs no filter; the stretch stage moves on without
        // the history, which is stale from here.
        state.cursor = {};
        ReadStretched(stream, outputPos, count, out);
        return;
    }
    if (count <= 0) return;
    if (!(pitch >= 0.25 && pitch <= 4.0)) {
        std::fill(out, out + count, StereoFrame{});
        return;
    }
    // The stretch stage starts afresh at its next read: so does the history.
    if (stream.stretch.reset) state.cursor = {};
    PrepareHighPitch(state, pitch);

    const int64_t hi = LastServedPosition(pitch);
    const int64_t first = std::max<int64_t>(outputPos, -hi);
    const int64_t last = std::min(
        {int64_t{outputPos} + count - 1, hi, int64_t{std::numeric_limits<int32_t>::max()}});
    if (first > last) {
        std::fill(out, out + count, StereoFrame{});
        return;
    }
    std::fill(out, out + (first - outputPos), StereoFrame{});
    std::fill(out + (last + 1 - outputPos), out + count, StereoFrame{});

    // At speed 1 the stretched frames are the matrix stage's, which depend
    // on the position alone: they are read afresh, and settings changed
    // since the last request apply to every frame of this one.
    PitchHighWork& work = state.work;
    ReserveSpan(work, pitch, state.tableTaps, std::min<int64_t>(kPassFrames, last - first + 1),
                state.history.size());
    const Pass pass{pitch,
                    stream.stretch.settings.speed != 1.0,
                    FastestResamplerKernel(),
                    &work.span,
                    &work.left,
                    &work.right};
    for (int64_t x = first; x <= last; x += kPassFrames) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(kPassFrames, last - x + 1));
        ResamplePass(stream, pass, static_cast<int32_t>(x), n, out + (x - outputPos));
    }
}

}  // namespace aswf
