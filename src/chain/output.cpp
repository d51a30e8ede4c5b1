/*
 * Turns finished frames into the samples a host reads, and holds the gain step that precedes them.
 * The volume lives in the record: opening sets it, AswfSetVolume replaces it, and ApplyVolume
 * scales frames in place. The writers take no record, just frames and a layout, so the silence
 * writers can also serve a handle that is null or failed to open. The caller's buffer must hold
 * count frames in the chosen layout.
 */
#include "chain/output.h"

#include <cmath>
#include <limits>

#include "aswf.h"

namespace aswf {

int16_t ConvertSample16(double x) {
    if (std::isnan(x)) return 0;
    // The cast below truncates toward zero, so the half is added away from zero first. Full scale
    // is 32767 both ways: 1.0 gives 32767.5 and is clamped, -1.0 gives -32767.5 and becomes
    // -32767.
    const double v = x > 0.0 ? x * 32767.0 + 0.5 : x * 32767.0 - 0.5;
    // Clamped before the conversion: truncating a value outside int16's
    // range would be undefined for large magnitudes.
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<int16_t>(v);
}

uint8_t ConvertSample8(double x) {
    if (std::isnan(x)) return 128;
    // The offset is the midpoint 128 plus the rounding half: 0.0 gives 128.5 and so 128, -1.0
    // gives 1.5 and so 1.
    const double v = x * 127.0 + 128.5;
    if (v >= 255.0) return 255;
    if (v <= 0.0) return 0;
    return static_cast<uint8_t>(v);
}

float ConvertSampleFloat(double x) {
    if (std::isnan(x)) return 0.0f;
    // Said outright: a conversion of a finite double beyond float's range
    // would be undefined.
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (x > kLargest) return std::numeric_limits<float>::infinity();
    if (x < -kLargest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

void OpenOutput(AswfStream& stream) { stream.output.settings.volume = ASWF_DEFAULT_VOLUME; }

void ApplyVolume(const AswfStream& stream, StereoFrame* frames, int32_t count) {
    const double volume = stream.output.settings.volume;
    if (volume == 1.0) return;
    if (stream.source.channels == 2) {
        for (int32_t i = 0; i < count; ++i) {
            frames[i].left *= volume;
            frames[i].right *= volume;
        }
    } else {
        // Leaving right alone keeps it at 0.0 even under an infinite or NaN volume, where the
        // product would be NaN.
        for (int32_t i = 0; i < count; ++i) frames[i].left *= volume;
    }
}

namespace {

// Codes go out byte by byte: the host's buffer need not be aligned.
void Put16(uint8_t* bytes, int16_t code) {
    // Unsigned, so the shift brings in no sign bits; the low byte goes first: -2 is 0xFFFE,
    // written FE FF.
    const auto word = static_cast<uint16_t>(code);
    bytes[0] = static_cast<uint8_t>(word & 0xFF);
    bytes[1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

void WriteCodes(const StereoFrame* frames, int32_t count, int32_t bits, int32_t outChannels,
                void* buffer) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    const bool stereo = outChannels == 2;
    if (bits == 16) {
        for (int32_t i = 0; i < count; ++i) {
            Put16(bytes, ConvertSample16(frames[i].left));
            bytes += 2;
            if (stereo) {
                Put16(bytes, ConvertSample16(frames[i].right));
                bytes += 2;
            }
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            *bytes++ = ConvertSample8(frames[i].left);
            if (stereo) *bytes++ = ConvertSample8(frames[i].right);
        }
    }
}

void WriteSilenceCodes(int32_t count, int32_t bits, int32_t outChannels, void* buffer) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Widened before multiplying, because a large stereo count would overflow 32 bits. A negative
    // count writes nothing.
    const int64_t codes = int64_t{count} * (outChannels == 2 ? 2 : 1);
    if (bits == 16) {
        for (int64_t i = 0; i < 2 * codes; ++i) bytes[i] = 0;
    } else {
        for (int64_t i = 0; i < codes; ++i) bytes[i] = 128;
    }
}

void WriteFloats(const StereoFrame* frames, int32_t count, int32_t outChannels, float* buffer) {
    if (outChannels == 2) {
        for (int32_t i = 0; i < count; ++i) {
            *buffer++ = ConvertSampleFloat(frames[i].left);
            *buffer++ = ConvertSampleFloat(frames[i].right);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) *buffer++ = ConvertSampleFloat(frames[i].left);
    }
}

void WriteSilenceFloats(int32_t count, int32_t outChannels, float* buffer) {
    const int64_t values = int64_t{count} * (outChannels == 2 ? 2 : 1);
    for (int64_t i = 0; i < values; ++i) buffer[i] = 0.0f;
}

}  // namespace aswf
