// What one render request takes from the heap, against what the header
// tells a host to budget. This program replaces the global operator new
// and delete (the library's calls bind to them as well) to follow the
// bytes held at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "aswf.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

// The size travels in front of each block, on a boundary that keeps the
// caller's pointer as aligned as malloc's.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) return nullptr;
    *static_cast<size_t*>(block) = size;
    const size_t live = gLive += size;
    size_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + kHeader;
}

// GCC sees free() on what operator new returned once both are inlined:
// here that is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void Release(void* p) {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - kHeader;
    gLive -= *static_cast<size_t*>(block);
    std::free(block);
}
#pragma GCC diagnostic pop

}  // namespace

void* operator new(size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using aswf::test::StreamHandle;
using aswf::test::TempDir;

// The header: a request takes 16 bytes per frame, and with a pitch other
// than 1 another 16 bytes per frame times the pitch.
TEST(Memory, ARequestTakesWhatTheHeaderSays) {
    TempDir dir;
    const int32_t rate = 44100;
    const std::string path = dir.Write(
        "noise.wav", aswf::test::MakeWav16(rate, 2, aswf::test::NoiseCodes16(3 * rate, 2, 8)));
    const int32_t count = 200000;
    struct Case {
        const char* name;
        double speed, pitch;
        int32_t vcut;
        double eqGainDb;
    };
    const Case cases[] = {{"neutral", 1.0, 1.0, 0, 0.0},
                          {"every stage", 1.3, 1.0, 1, 6.0},
                          {"pitch 4", 1.0, 4.0, 0, 0.0},
                          {"pitch 0.25, speed 0.7, every stage", 0.7, 0.25, 2, -6.0},
                          {"pitch 2.5, speed 1.5", 1.5, 2.5, 0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHandle stream(path);
        ASSERT_EQ(stream.result(), ASWF_OK);
        AswfSetSpeed(stream.get(), c.speed);
        AswfSetPitch(stream.get(), c.pitch);
        AswfSetVcut(stream.get(), c.vcut, 150.0, 14000.0, 0.35);
        double freqs[10], gains[10], qs[10];
        for (int k = 0; k < 10; ++k) {
            freqs[k] = 100.0 * (k + 1);
            gains[k] = c.eqGainDb;
            qs[k] = 1.0;
        }
        AswfSetEQPrm(stream.get(), c.eqGainDb != 0.0, freqs, gains, qs);
        std::vector<int16_t> codes(2 * static_cast<size_t>(count));
        const size_t before = gLive.load();
        gPeak = before;
        AswfGetData(stream.get(), codes.data(), rate / 2, count, 16, 2);
        const size_t taken = gPeak.load() - before;
        const size_t after = gLive.load();
        const double documented = 16.0 * count * (1.0 + (c.pitch != 1.0 ? c.pitch : 0.0));
        // A few frames' worth of slack: the pitch stage reads two more.
        EXPECT_LE(static_cast<double>(taken), documented + 1024.0) << taken << " bytes";
        EXPECT_GE(static_cast<double>(taken), 16.0 * count);
        EXPECT_EQ(after, before) << "bytes kept after the request";
    }
}

}  // namespace
