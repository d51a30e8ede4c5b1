#include "core/zeroed_pages.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace aswf {
namespace {

// A browser's memory has no pages to map: the module's heap is all there
// is, and its allocator serves calloc from memory it knows to be zero.
#if defined(_WIN32) || !defined(__EMSCRIPTEN__)
constexpr bool kMaps = true;
#else
constexpr bool kMaps = false;
#endif

bool Mapped(size_t bytes) { return kMaps && bytes >= kMappedBytes; }

}  // namespace

void* AllocateZeroed(size_t bytes) noexcept {
    if (!Mapped(bytes)) return std::calloc(bytes, 1);
#if defined(_WIN32)
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#elif !defined(__EMSCRIPTEN__)
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
#else
    return nullptr;
#endif
}

void FreeZeroed(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (!Mapped(bytes)) {
        std::free(block);
        return;
    }
#if defined(_WIN32)
    VirtualFree(block, 0, MEM_RELEASE);
#elif !defined(__EMSCRIPTEN__)
    munmap(block, bytes);
#endif
}

}  // namespace aswf
