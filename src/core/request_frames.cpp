#include "core/request_frames.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace aswf {

StereoFrame* TakeFrames(RequestFrames& work, int64_t frames, int64_t keepFrames) {
    if (frames <= 0) return nullptr;
    if (static_cast<uint64_t>(frames) >
        std::numeric_limits<std::ptrdiff_t>::max() / sizeof(StereoFrame)) {
        throw std::bad_alloc();
    }
    const auto size = static_cast<size_t>(frames);
    if (size > kKeptFrames) {
        work.once.assign(size, StereoFrame{});
        return work.once.data();
    }
    if (work.kept.size() < size) {
        // Straight to the size needed: grown by doubling, a vector would
        // keep up to twice what the host's longest request needs.
        const auto keep =
            std::clamp<int64_t>(keepFrames, frames, static_cast<int64_t>(kKeptFrames));
        work.kept.clear();
        work.kept.shrink_to_fit();
        work.kept.resize(static_cast<size_t>(keep));
    } else {
        std::fill(work.kept.begin(), work.kept.begin() + static_cast<std::ptrdiff_t>(size),
                  StereoFrame{});
    }
    return work.kept.data();
}

void ReleaseOnce(RequestFrames& work) noexcept {
    work.once.clear();
    work.once.shrink_to_fit();
}

}  // namespace aswf
