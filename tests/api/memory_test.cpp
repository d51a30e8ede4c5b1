// What render requests take from the heap, against what the header tells a
// host to budget, and that a handle which has served a request allocates
// nothing for the next ones of that size. This program replaces the global
// operator new and delete (the library's calls bind to them as well) to
// follow the bytes held at once and count the allocations.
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
std::atomic<size_t> gCalls{0};
// Allocations of this size or more fail, as they would on a host short of
// memory.
std::atomic<size_t> gRefuseFrom{SIZE_MAX};

// The size travels in front of each block, on a boundary that keeps the
// caller's pointer as aligned as malloc's.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size) {
    ++gCalls;
    if (size >= gRefuseFrom.load()) return nullptr;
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
// here that is the point. Inlined into the delete of a vector of known
// size, it also takes the header's read for one outside the vector.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
[[gnu::noinline]] void Release(void* p) {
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

void SetEveryStage(AswfHandle h, double speed, double pitch, int32_t vcut, double eqGainDb) {
    AswfSetSpeed(h, speed);
    AswfSetPitch(h, pitch);
    AswfSetVcut(h, vcut, 150.0, 14000.0, 0.35);
    double freqs[10], gains[10], qs[10];
    for (int k = 0; k < 10; ++k) {
        freqs[k] = 100.0 * (k + 1);
        gains[k] = eqGainDb;
        qs[k] = 1.0;
    }
    AswfSetEQPrm(h, eqGainDb != 0.0, freqs, gains, qs);
}

// The header: a request takes 16 bytes per frame, and with a pitch other
// than 1 another 16 bytes per frame times the pitch; the handle keeps them
// for the next request, which then takes nothing more.
TEST(Memory, ARequestTakesWhatTheHeaderSaysAndTheNextOneNothing) {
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
        SetEveryStage(stream.get(), c.speed, c.pitch, c.vcut, c.eqGainDb);
        std::vector<int16_t> codes(2 * static_cast<size_t>(count));
        const double documented = 16.0 * count * (1.0 + (c.pitch != 1.0 ? c.pitch : 0.0));
        const size_t before = gLive.load();
        gPeak = before;
        AswfGetData(stream.get(), codes.data(), rate / 2, count, 16, 2);
        const size_t taken = gPeak.load() - before;
        const size_t kept = gLive.load() - before;
        // A few frames' worth of slack: the pitch stage reads two more.
        EXPECT_LE(static_cast<double>(taken), documented + 1024.0) << taken << " bytes";
        EXPECT_GE(static_cast<double>(taken), 16.0 * count);
        EXPECT_EQ(kept, taken) << "the handle keeps what the request took";

        const size_t held = gLive.load();
        gPeak = held;
        AswfGetData(stream.get(), codes.data(), rate, count, 16, 2);
        EXPECT_EQ(gPeak.load(), held) << "a second request of the size took more";
        EXPECT_EQ(gLive.load(), held);
    }
}

// Beyond 2^20 frames a request takes its temporaries for itself alone, so
// that one long render does not leave the handle that much larger.
TEST(Memory, ARequestBeyondWhatIsKeptGivesItsTemporariesBack) {
    TempDir dir;
    const std::string path = dir.Write(
        "noise.wav", aswf::test::MakeWav16(8000, 1, aswf::test::NoiseCodes16(8000, 1, 3)));
    StreamHandle stream(path);
    AswfSetPitch(stream.get(), 1.5);
    const int32_t count = 1 << 21;
    std::vector<uint8_t> codes(static_cast<size_t>(count));
    const size_t before = gLive.load();
    gPeak = before;
    AswfGetData(stream.get(), codes.data(), 0, count, 8, 1);
    EXPECT_GE(static_cast<double>(gPeak.load() - before), 16.0 * count * 2.5);
    EXPECT_EQ(gLive.load(), before);
}

// A request whose temporaries cannot be had is silence, of either kind,
// and the handle renders again once memory is back.
TEST(Memory, ARequestWithoutMemoryIsSilence) {
    TempDir dir;
    const std::string path = dir.Write(
        "noise.wav", aswf::test::MakeWav16(8000, 2, aswf::test::NoiseCodes16(8000, 2, 6)));
    StreamHandle stream(path);
    const int32_t count = 100000;
    std::vector<float> floats(2 * count, 7.0f);
    std::vector<int16_t> codes(2 * count, 7);
    gRefuseFrom = 16 * count;
    AswfGetFloat(stream.get(), floats.data(), 0, count, 2);
    AswfGetData(stream.get(), codes.data(), 0, count, 16, 2);
    gRefuseFrom = SIZE_MAX;
    EXPECT_EQ(floats, std::vector<float>(2 * count, 0.0f));
    EXPECT_EQ(codes, std::vector<int16_t>(2 * count, 0));
    AswfGetFloat(stream.get(), floats.data(), 0, 100, 2);
    EXPECT_NE(floats[0], 0.0f);
}

// A player's life: front to back in small requests of several sizes, with
// every stage on, the settings changing every second, a reset and a seek,
// through reloads of the window; once one request of the largest size has
// been served at the highest pitch, nothing is allocated, in either engine.
TEST(Memory, APlayInSmallRequestsAllocatesNothingAfterTheFirst) {
    TempDir dir;
    const int32_t rate = 44100;
    const std::string path = dir.Write(
        "noise.wav", aswf::test::MakeWav16(rate, 2, aswf::test::NoiseCodes16(25 * rate, 2, 5)));
    const double pitches[] = {0.8908987181403393, 1.0, 1.0594630943592953};  // -2, 0, +1 st
    const int32_t sizes[] = {128, 256, 512, 100, 441};
    for (const int32_t quality : {ASWF_QUALITY_EXACT, ASWF_QUALITY_HIGH}) {
        SCOPED_TRACE(quality == ASWF_QUALITY_EXACT ? "exact" : "high");
        StreamHandle stream(path);
        ASSERT_EQ(AswfSetQuality(stream.get(), quality), ASWF_OK);
        SetEveryStage(stream.get(), 0.9 / pitches[2], pitches[2], 1, 4.0);
        AswfSetCh(stream.get(), 0.9, 0.1, 0.1, 0.9);
        AswfSetVolume(stream.get(), 0.8);
        std::vector<int16_t> codes(2 * 512);
        std::vector<float> floats(2 * 512);
        AswfGetData(stream.get(), codes.data(), 0, 512, 16, 2);

        const size_t calls = gCalls.load();
        int32_t position = 512;
        for (int32_t request = 0; position < 30 * rate; ++request) {
            if (request % 200 == 199) {
                const int32_t step = request / 200;
                const double pitch = pitches[step % 3];
                SetEveryStage(stream.get(), (0.8 + 0.1 * (step % 4)) / pitch, pitch, 1 + step % 2,
                              step % 3 == 0 ? 0.0 : -3.0);
                AswfSetVolume(stream.get(), 0.5 + 0.1 * (step % 5));
            }
            if (request == 1000) AswfClrSts(stream.get());
            if (request == 1500) position -= 3 * rate;  // back three seconds
            const int32_t count = sizes[request % 5];
            if (request % 2 == 0) {
                AswfGetData(stream.get(), codes.data(), position, count, 16, 2);
            } else {
                AswfGetFloat(stream.get(), floats.data(), position, count, 2);
            }
            position += count;
        }
        EXPECT_EQ(gCalls.load() - calls, 0u) << "allocations during the play";
    }
}

}  // namespace
