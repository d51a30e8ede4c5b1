// Checks on single calls that both harnesses make: a render into a buffer
// guarded by canaries, codes against expected ones, the format a handle
// reports. Each returns "" when the promise held, else what broke.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aswf.h"

namespace aswf::fuzz {

std::string Number(double value);
std::string Number(int64_t value);
std::string Number(int32_t value);

struct Request {
    int32_t position, count, bits, channels;
};

std::string Describe(const Request& r);

// Renders into a buffer with canary bytes on both sides of the codes asked
// for; fails if a canary changed. codes receives the codes, widened.
std::string RenderGuarded(AswfHandle handle, const Request& r, std::vector<int32_t>* codes);

inline int32_t SilenceCode(int32_t bits) { return bits == 16 ? 0 : 128; }

// expected(frame, channel, &want) gives the code of that output frame and
// channel, or false for one that is not checked.
template <typename Expected>
std::string CheckCodes(const Request& r, const std::vector<int32_t>& codes, Expected expected) {
    const size_t perFrame = r.channels == 2 ? 2 : 1;
    for (size_t i = 0; i < codes.size(); ++i) {
        const int64_t frame = int64_t{r.position} + static_cast<int64_t>(i / perFrame);
        int32_t want = 0;
        if (!expected(frame, static_cast<int>(i % perFrame), &want)) continue;
        if (codes[i] != want) {
            return Describe(r) + ": code " + Number(static_cast<int64_t>(i)) + " (frame " +
                   Number(frame) + ") is " + Number(codes[i]) + ", expected " + Number(want);
        }
    }
    return "";
}

std::string CheckAllSilence(const Request& r, const std::vector<int32_t>& codes);

struct Format {
    int32_t formatTag, sampleRate, bitsPerSample, channels, frameCount;
};

std::string GetFormatChecked(AswfHandle handle, Format* format);
std::string FormatText(const Format& f);
bool SameFormat(const Format& a, const Format& b);

}  // namespace aswf::fuzz
