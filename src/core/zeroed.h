// Buffers that read as zero when obtained and are not written until a
// stage uses them. A handle sizes every stage's buffers at open, so that no
// render allocates, but most handles run a few stages: storage left as it
// came (large blocks are pages of their own, core/zeroed_pages.h, which
// arrive as the system's untouched zero pages) costs only what is used, in
// memory and in time. Zero bytes are the zero of every element type held
// so (+0.0 for doubles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/zeroed_pages.h"

namespace aswf {

template <typename T>
class ZeroedBuffer {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>,
                  "only plain values read as zero from zero bytes");

public:
    ZeroedBuffer() noexcept = default;
    // n zeros; throws std::bad_alloc when they cannot be had.
    explicit ZeroedBuffer(size_t n)
        : items_(n == 0 ? nullptr : Allocate(n), Free{n * sizeof(T)}), size_(n) {}
    // A buffer moved from is empty.
    ZeroedBuffer(ZeroedBuffer&& other) noexcept
        : items_(std::move(other.items_)), size_(std::exchange(other.size_, 0)) {}
    ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
        items_ = std::move(other.items_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }
    // A copy is a record's whole copy, which the library never makes.
    ZeroedBuffer(const ZeroedBuffer& other) : ZeroedBuffer(other.size_) {
        if (size_ != 0) std::memcpy(data(), other.data(), size_ * sizeof(T));
    }
    ZeroedBuffer& operator=(const ZeroedBuffer& other) {
        if (this != &other) *this = ZeroedBuffer(other);
        return *this;
    }

    T* data() noexcept { return items_.get(); }
    const T* data() const noexcept { return items_.get(); }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    T& operator[](size_t i) noexcept { return items_[i]; }
    const T& operator[](size_t i) const noexcept { return items_[i]; }

private:
    static T* Allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (void* p = AllocateZeroed(n * sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    struct Free {
        size_t bytes;
        void operator()(T* p) const noexcept { FreeZeroed(p, bytes); }
    };

    std::unique_ptr<T[], Free> items_{nullptr, Free{0}};
    size_t size_ = 0;
};

// n zeros in place of whatever the buffer held.
template <typename T>
void ResizeZeroed(ZeroedBuffer<T>& buffer, size_t n) {
    buffer = ZeroedBuffer<T>();
    buffer = ZeroedBuffer<T>(n);
}

}  // namespace aswf
