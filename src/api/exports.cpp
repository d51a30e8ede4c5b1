// The exported C functions. Each forwards to the record code; the only
// guards are the decided ones: a null or failed handle is harmless, the
// pitch range and the modes are enforced, and nothing but an int32 crosses
// the boundary.
#include <new>

// A 32-bit x86 build computing in the x87's extended precision would give
// other doubles than every other build; the flags must select SSE2.
#if defined(__i386__) && (!defined(__SSE2_MATH__) || __FLT_EVAL_METHOD__ != 0)
#error "32-bit x86 builds need -msse2 -mfpmath=sse"
#endif

#include "aswf.h"
#include "chain/open.h"
#include "chain/output.h"
#include "chain/render.h"
#include "core/stream.h"
#include "eq/equaliser.h"

namespace {

using aswf::AswfStream;

// The one place where an open's reason becomes a result code.
int32_t ResultCode(aswf::OpenResult result) {
    switch (result) {
        case aswf::OpenResult::kOpened:
            return ASWF_OK;
        case aswf::OpenResult::kPathTooLong:
        case aswf::OpenResult::kCannotOpen:
        case aswf::OpenResult::kCannotRead:
            return ASWF_ERR_OPEN;
        case aswf::OpenResult::kNotUsable:
        case aswf::OpenResult::kOutOfMemory:
            return ASWF_ERR_FORMAT;
    }
    return ASWF_ERR_FORMAT;
}

// The record behind a handle, or null for a null handle and a failed open.
AswfStream* OpenRecord(AswfHandle handle) {
    auto* stream = static_cast<AswfStream*>(handle);
    return stream != nullptr && aswf::IsOpen(*stream) ? stream : nullptr;
}

}  // namespace

extern "C" {

ASWF_API int32_t ASWF_CALL GetVersion(void) noexcept { return ASWF_VERSION; }

ASWF_API int32_t ASWF_CALL AswfInit(AswfHandle* handle, const char* path) noexcept {
    if (handle == nullptr) return ASWF_ERR_OPEN;
    auto* stream = new (std::nothrow) AswfStream{};
    *handle = stream;
    if (stream == nullptr || path == nullptr) return ASWF_ERR_OPEN;
    return ResultCode(aswf::OpenStream(*stream, path));
}

ASWF_API int32_t ASWF_CALL AswfExit(AswfHandle handle) noexcept {
    delete static_cast<AswfStream*>(handle);
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfGetFormat(AswfHandle handle, int32_t* formatTag, int32_t* sampleRate,
                                         int32_t* bitsPerSample, int32_t* channels,
                                         int32_t* frameCount) noexcept {
    const auto* stream = static_cast<const AswfStream*>(handle);
    if (stream == nullptr) return ASWF_OK;
    const aswf::SourceState& source = stream->source;
    if (formatTag != nullptr) *formatTag = source.formatTag;
    if (sampleRate != nullptr) *sampleRate = source.sampleRate;
    if (bitsPerSample != nullptr) *bitsPerSample = source.bitsPerSample;
    if (channels != nullptr) *channels = source.channels;
    if (frameCount != nullptr) *frameCount = source.frameCount;
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfGetData(AswfHandle handle, void* buffer, int32_t position,
                                       int32_t count, int32_t bits, int32_t channels) noexcept {
    if (count > 0 && buffer == nullptr) return ASWF_OK;
    AswfStream* stream = OpenRecord(handle);
    if (stream == nullptr) {
        if (count > 0) aswf::WriteSilenceCodes(count, bits, channels, buffer);
        return ASWF_OK;
    }
    aswf::GetData(*stream, buffer, position, count, bits, channels);
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfGetFloat(AswfHandle handle, float* buffer, int32_t position,
                                        int32_t count, int32_t channels) noexcept {
    if (count > 0 && buffer == nullptr) return ASWF_OK;
    AswfStream* stream = OpenRecord(handle);
    if (stream == nullptr) {
        if (count > 0) aswf::WriteSilenceFloats(count, channels, buffer);
        return ASWF_OK;
    }
    aswf::GetFloat(*stream, buffer, position, count, channels);
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfClrSts(AswfHandle handle) noexcept {
    if (AswfStream* stream = OpenRecord(handle)) aswf::RaiseResets(*stream);
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfSetCh(AswfHandle handle, double ll, double lr, double rl,
                                     double rr) noexcept {
    if (AswfStream* stream = OpenRecord(handle))
        stream->mix.matrix = aswf::ChannelMatrix{ll, lr, rl, rr};
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfSetEQPrm(AswfHandle handle, int32_t enable,
                                        const double frequenciesHz[10], const double gainsDb[10],
                                        const double qs[10]) noexcept {
    AswfStream* stream = OpenRecord(handle);
    if (stream == nullptr || frequenciesHz == nullptr || gainsDb == nullptr || qs == nullptr) {
        return ASWF_OK;
    }
    aswf::SetEqBands(*stream, enable, frequenciesHz, gainsDb, qs);
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfSetPitch(AswfHandle handle, double ratio) noexcept {
    // Written so that NaN fails the range test.
    if (!(ratio >= ASWF_PITCH_MIN && ratio <= ASWF_PITCH_MAX)) return ASWF_ERR_PITCH;
    if (AswfStream* stream = OpenRecord(handle)) stream->pitch.settings.ratio = ratio;
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfSetSpeed(AswfHandle handle, double ratio) noexcept {
    if (AswfStream* stream = OpenRecord(handle)) stream->stretch.settings.speed = ratio;
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfSetVcut(AswfHandle handle, int32_t mode, double lowHz, double highHz,
                                       double phaseLimit) noexcept {
    if (AswfStream* stream = OpenRecord(handle)) {
        stream->vocal.settings = aswf::VocalSettings{mode, lowHz, highHz, phaseLimit};
    }
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfSetVolume(AswfHandle handle, double gain) noexcept {
    if (AswfStream* stream = OpenRecord(handle)) stream->output.settings.volume = gain;
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfSetQuality(AswfHandle handle, int32_t mode) noexcept {
    if (mode != ASWF_QUALITY_EXACT && mode != ASWF_QUALITY_HIGH) return ASWF_ERR_ARG;
    AswfStream* stream = OpenRecord(handle);
    const auto quality = static_cast<aswf::Quality>(mode);
    if (stream == nullptr || stream->quality == quality) return ASWF_OK;
    stream->quality = quality;
    // Each engine lays out its blocks and histories its own way.
    aswf::RaiseResets(*stream);
    return ASWF_OK;
}

ASWF_API int32_t ASWF_CALL AswfSetFormant(AswfHandle handle, int32_t mode) noexcept {
    if (mode != ASWF_FORMANT_MOVE && mode != ASWF_FORMANT_KEEP) return ASWF_ERR_ARG;
    // Read where the stretch builds its next block: a block in hand keeps
    // the mode it was built with, so nothing needs resetting.
    if (AswfStream* stream = OpenRecord(handle)) stream->stretch.settings.formant = mode;
    return ASWF_OK;
}

}  // extern "C"
