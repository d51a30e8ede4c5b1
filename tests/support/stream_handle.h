// A public-API handle that is always released, and render helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "aswf.h"

namespace aswf::test {

// The constructor keeps the code from AswfInit instead of acting on it, so a test has to look at
// result() itself before it renders.
class StreamHandle {
public:
    explicit StreamHandle(const std::string& path) { result_ = AswfInit(&handle_, path.c_str()); }
    ~StreamHandle() {
        if (handle_ != nullptr) AswfExit(handle_);
    }
    // A copy would hold the same handle, and both destructors would pass it to AswfExit.
    StreamHandle(const StreamHandle&) = delete;
    StreamHandle& operator=(const StreamHandle&) = delete;

    AswfHandle get() const { return handle_; }
    int32_t result() const { return result_; }

    std::vector<int16_t> Render16(int32_t position, int32_t count, int32_t channels) const {
        // A count below 0 gives an empty buffer while the call still receives the count as passed.
        // Any channels value but 2 makes room for one code per frame. Codes start at 0, so
        // whatever the call leaves unwritten reads as 0.
        std::vector<int16_t> codes(static_cast<size_t>(count > 0 ? count : 0) *
                                   (channels == 2 ? 2 : 1));
        AswfGetData(handle_, codes.data(), position, count, 16, channels);
        return codes;
    }

    // Frames [0, total) in stereo, front to back in requests of size frames
    // or, for size 0, of random sizes from 1 to largest: a host's play.
    std::vector<int16_t> Render16InPieces(int32_t total, int32_t size, std::mt19937& random,
                                          int32_t largest) const {
        std::vector<int16_t> codes;
        for (int32_t position = 0; position < total;) {
            int32_t n =
                size != 0 ? size : std::uniform_int_distribution<int32_t>(1, largest)(random);
            // The last request shrinks to what is left: a total of 1000 in pieces of 300 asks for
            // 300, 300, 300 and 100.
            n = std::min(n, total - position);
            const auto part = Render16(position, n, 2);
            codes.insert(codes.end(), part.begin(), part.end());
            position += n;
        }
        return codes;
    }

    std::vector<int16_t> Render16InPieces(int32_t total, int32_t size) const {
        std::mt19937 unused;
        // A nonzero size never draws from the generator; for size 0 the bound of 1 makes every
        // request one frame.
        return Render16InPieces(total, size, unused, 1);
    }

    std::vector<uint8_t> Render8(int32_t position, int32_t count, int32_t channels) const {
        std::vector<uint8_t> codes(static_cast<size_t>(count > 0 ? count : 0) *
                                   (channels == 2 ? 2 : 1));
        AswfGetData(handle_, codes.data(), position, count, 8, channels);
        return codes;
    }

private:
    AswfHandle handle_ = nullptr;
    int32_t result_ = -1;
};

}  // namespace aswf::test
