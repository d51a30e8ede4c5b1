/*
 * Runs single calls on a handle and turns each outcome into text that names the request. Rendered
 * codes of either width are widened to int32_t, so one comparison serves 8 and 16 bits, and the
 * silence check is that comparison with a constant expectation. Nothing is kept between calls.
 */
#include "render_checks.h"

#include <cstdio>

namespace aswf::fuzz {

std::string Number(double value) {
    // 17 significant digits tell any two doubles apart; the longest result, such as
    // -1.7976931348623157e+308, fits in 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Number(int64_t value) { return std::to_string(value); }
std::string Number(int32_t value) { return std::to_string(value); }

std::string Describe(const Request& r) {
    return "AswfGetData(position " + Number(r.position) + ", count " + Number(r.count) + ", bits " +
           Number(r.bits) + ", channels " + Number(r.channels) + ")";
}

namespace {

constexpr size_t kGuardBytes = 32;
// Differs from the bytes of both silence codes (0 and 128), so silence written too far still
// shows.
constexpr uint8_t kCanary = 0xA5;

}  // namespace

std::string RenderGuarded(AswfHandle handle, const Request& r, std::vector<int32_t>* codes) {
    const bool wide = r.bits == 16;
    const int64_t perFrame = r.channels == 2 ? 2 : 1;
    // A negative count asks for no codes, leaving the two guards adjacent; the call itself still
    // receives the raw count.
    const int64_t count = r.count > 0 ? r.count : 0;
    const auto codeCount = static_cast<size_t>(count * perFrame);
    const size_t codeBytes = codeCount * (wide ? 2 : 1);
    // 40 stereo frames at 16 bits give 80 codes, 160 bytes, so 224 with guards.
    std::vector<uint8_t> buffer(kGuardBytes + codeBytes + kGuardBytes, kCanary);
    uint8_t* first = buffer.data() + kGuardBytes;
    const int32_t result = AswfGetData(handle, first, r.position, r.count, r.bits, r.channels);
    if (result != ASWF_OK) return Describe(r) + " returned " + Number(result);
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (buffer[i] != kCanary) return Describe(r) + " wrote before the buffer";
        if (first[codeBytes + i] != kCanary) {
            return Describe(r) + " wrote byte " + Number(static_cast<int64_t>(i)) +
                   " past the codes";
        }
    }
    // Reached only on success; after a failure codes keeps its earlier contents.
    codes->resize(codeCount);
    // Low byte first: 0x00, 0x80 becomes 0x8000, which the cast turns into -32768.
    for (size_t i = 0; i < codeCount; ++i) {
        (*codes)[i] = wide ? static_cast<int16_t>(first[2 * i] | first[2 * i + 1] << 8) : first[i];
    }
    return "";
}

std::string CheckAllSilence(const Request& r, const std::vector<int32_t>& codes) {
    return CheckCodes(r, codes, [&](int64_t, int, int32_t* want) {
        *want = SilenceCode(r.bits);
        return true;
    });
}

// The -7 preset exposes a field the call left unwritten, since 0 is a legitimate answer for a
// failed handle.
std::string GetFormatChecked(AswfHandle handle, Format* format) {
    *format = Format{-7, -7, -7, -7, -7};
    const int32_t result =
        AswfGetFormat(handle, &format->formatTag, &format->sampleRate, &format->bitsPerSample,
                      &format->channels, &format->frameCount);
    return result == ASWF_OK ? "" : "AswfGetFormat returned " + Number(result);
}

std::string FormatText(const Format& f) {
    return Number(f.formatTag) + ", " + Number(f.sampleRate) + ", " + Number(f.bitsPerSample) +
           ", " + Number(f.channels) + ", " + Number(f.frameCount);
}

bool SameFormat(const Format& a, const Format& b) {
    return a.formatTag == b.formatTag && a.sampleRate == b.sampleRate &&
           a.bitsPerSample == b.bitsPerSample && a.channels == b.channels &&
           a.frameCount == b.frameCount;
}

}  // namespace aswf::fuzz
