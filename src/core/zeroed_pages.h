// Zero-filled storage straight from the system for large buffers. calloc
// serves them from the heap once the allocator's threshold for mapping has
// risen (glibc raises it at the first free of a large block), and then
// writes every byte: a handle opened after another was closed cost 2.6 MB
// and 1.4 ms rather than 1.5 MB and 0.9 ms. Pages mapped for the buffer
// alone arrive as the system's untouched zero pages, whatever was freed
// before.
//
// This file knows nothing of the record or the public header, so that the
// Windows form can include <windows.h> (whose GetVersion clashes with ours).
#pragma once

#include <cstddef>

namespace aswf {

// Buffers of at least this many bytes are mapped; smaller ones come from
// calloc.
constexpr size_t kMappedBytes = size_t{64} << 10;

// bytes zero bytes, or nullptr when they cannot be had.
void* AllocateZeroed(size_t bytes) noexcept;

// Gives back what AllocateZeroed returned for the same byte count.
void FreeZeroed(void* block, size_t bytes) noexcept;

}  // namespace aswf
