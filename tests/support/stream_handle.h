// A public-API handle that is always released, and render helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aswf.h"

namespace aswf::test {

class StreamHandle {
public:
    explicit StreamHandle(const std::string& path) { result_ = AswfInit(&handle_, path.c_str()); }
    ~StreamHandle() {
        if (handle_ != nullptr) AswfExit(handle_);
    }
    StreamHandle(const StreamHandle&) = delete;
    StreamHandle& operator=(const StreamHandle&) = delete;

    AswfHandle get() const { return handle_; }
    int32_t result() const { return result_; }

    std::vector<int16_t> Render16(int32_t position, int32_t count, int32_t channels) const {
        std::vector<int16_t> codes(static_cast<size_t>(count > 0 ? count : 0) *
                                   (channels == 2 ? 2 : 1));
        AswfGetData(handle_, codes.data(), position, count, 16, channels);
        return codes;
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
