// The WAVE files the library reads, as one set of rules: the header walk
// applies them, and the renderer's probe includes this header to say why a
// file was refused, so the two can never disagree. Plain constants and
// functions over plain values: no record, no public header.
#pragma once

#include <cstdint>

namespace aswf {

constexpr int32_t kWavePcm = 1;    // integer PCM; 8-bit codes unsigned, the rest signed
constexpr int32_t kWaveFloat = 3;  // IEEE float

// Integer PCM of 8, 16, 24 or 32 bits, float of 32 or 64.
constexpr bool IsAcceptedCoding(int32_t formatTag, int32_t bitsPerSample) {
    if (formatTag == kWavePcm) {
        return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 ||
               bitsPerSample == 32;
    }
    return formatTag == kWaveFloat && (bitsPerSample == 32 || bitsPerSample == 64);
}

constexpr bool IsAcceptedChannelCount(int32_t channels) { return channels == 1 || channels == 2; }

// The stretch stage's alignment search costs about 0.015 x rate^2 operations
// per second of output, and every stage buffer grows with the rate: a header
// declaring tens of megahertz made one render request run for minutes and
// take gigabytes. Rates above any real recording's are refused.
constexpr int32_t kMaxSampleRate = 1000000;

constexpr bool IsAcceptedSampleRate(int32_t sampleRate) {
    return sampleRate > 0 && sampleRate <= kMaxSampleRate;
}

// Byte offsets in the file are signed 32-bit quantities: the walk, the data
// and the window all have to lie within the first 2147483647 bytes. A data
// chunk that runs past them is cut to the whole frames before the limit.
constexpr int64_t kMaxFileBytes = INT32_MAX;

}  // namespace aswf
