// Frames as a flat array of doubles (left, right, left, ...), the form the
// sample comparisons take. For suites that see the internal frame type.
#pragma once

#include <cstddef>
#include <vector>

#include "core/stream.h"

namespace aswf::test {

inline std::vector<double> Flat(const StereoFrame* frames, size_t count) {
    std::vector<double> flat;
    flat.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        flat.push_back(frames[i].left);
        flat.push_back(frames[i].right);
    }
    return flat;
}

inline std::vector<double> Flat(const std::vector<StereoFrame>& frames) {
    return Flat(frames.data(), frames.size());
}

inline std::vector<double> Flat(const ZeroedBuffer<StereoFrame>& frames) {
    return Flat(frames.data(), frames.size());
}

}  // namespace aswf::test
