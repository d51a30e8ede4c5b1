#include "header_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "aswf.h"
#include "render_checks.h"

namespace aswf::fuzz {
namespace {

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// Every byte the library reads lies within the first 2^31 - 1 bytes.
constexpr int64_t kMaxFileBytes = kInt32Max;
// Rates above any real recording's are refused.
constexpr int32_t kMaxSampleRate = 1000000;

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct WaveModel {
    int32_t result = ASWF_ERR_FORMAT;
    Format format{0, 0, 0, 0, 0};
    int64_t dataOffset = 0;
};

bool IsDecodable(int32_t formatTag, int32_t bitsPerSample) {
    if (formatTag == 1) {
        return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 ||
               bitsPerSample == 32;
    }
    return formatTag == 3 && (bitsPerSample == 32 || bitsPerSample == 64);
}

// The walk: RIFF and WAVE at 0 and 8, then chunks from 12 up to the first
// "data", each padded to an even size; the last "fmt " before it counts,
// and one shorter than its 16 fields is refused.
WaveModel WalkHeader(const uint8_t* data, size_t size) {
    const WaveModel refused;
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        return refused;
    }
    const auto fileBytes = static_cast<int64_t>(size);
    int32_t formatTag = 0, channels = 0, sampleRate = 0, bitsPerSample = 0, dataSize = 0;
    int64_t offset = 12;
    for (;;) {
        if (offset + 8 > kMaxFileBytes || offset + 8 > fileBytes) return refused;
        const uint8_t* chunk = data + offset;
        const uint32_t chunkSize = LoadU32(chunk + 4);
        offset += 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            dataSize = static_cast<int32_t>(chunkSize);
            break;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || offset + 16 > fileBytes) return refused;
            const uint8_t* fmt = data + offset;
            formatTag = LoadU16(fmt);
            channels = LoadU16(fmt + 2);
            sampleRate = static_cast<int32_t>(LoadU32(fmt + 4));
            bitsPerSample = LoadU16(fmt + 14);
        }
        offset += int64_t{chunkSize} + (chunkSize & 1u);
    }
    if (sampleRate <= 0 || sampleRate > kMaxSampleRate || dataSize <= 0) return refused;
    if (formatTag != 1 && formatTag != 3) return refused;
    if (channels != 1 && channels != 2) return refused;
    if (!IsDecodable(formatTag, bitsPerSample)) return refused;
    const int64_t bytesPerFrame = bitsPerSample / 8 * channels;
    if (10 * int64_t{sampleRate} * bytesPerFrame > kMaxFileBytes) return refused;

    WaveModel wave;
    wave.result = ASWF_OK;
    wave.dataOffset = offset;
    const int64_t usable = std::min<int64_t>(dataSize, kMaxFileBytes - offset);
    wave.format = Format{formatTag, sampleRate, bitsPerSample, channels,
                         static_cast<int32_t>(usable / bytesPerFrame)};
    return wave;
}

// The source as the library states it: frames of the data chunk decoded
// from the file's bytes, silence before 0 and from frameCount on, and
// silence bytes where the file ends before its data chunk does.
class SourceModel {
public:
    SourceModel(const uint8_t* data, size_t size, const WaveModel& wave)
        : data_(data), size_(size), wave_(wave) {}

    int64_t BytesPerFrame() const { return wave_.format.bitsPerSample / 8 * wave_.format.channels; }

    // Frames whose bytes all lie in the file.
    int64_t FramesPresent() const {
        const int64_t present = (static_cast<int64_t>(size_) - wave_.dataOffset) / BytesPerFrame();
        return std::clamp<int64_t>(present, 0, wave_.format.frameCount);
    }

    double Sample(int64_t frame, int channel) const {
        const Format& f = wave_.format;
        if (frame < 0 || frame >= f.frameCount || channel >= f.channels) return 0.0;
        const int bytes = f.bitsPerSample / 8;
        const int64_t at = wave_.dataOffset + frame * BytesPerFrame() + channel * bytes;
        const uint8_t silence = f.formatTag == 1 && f.bitsPerSample == 8 ? 128 : 0;
        uint8_t b[8];
        for (int k = 0; k < bytes; ++k) {
            const int64_t i = at + k;
            b[k] = i < static_cast<int64_t>(size_) ? data_[i] : silence;
        }
        if (f.formatTag == 3) {
            if (bytes == 4) {
                float value;
                std::memcpy(&value, b, sizeof value);
                return value;
            }
            double value;
            std::memcpy(&value, b, sizeof value);
            return value;
        }
        switch (bytes) {
            case 1:
                return (b[0] - 128) * 0.007874015748031496;
            case 2:
                return static_cast<int16_t>(LoadU16(b)) * 3.051850947599719e-05;
            case 3: {
                const uint32_t word = static_cast<uint32_t>(b[0]) << 8 |
                                      static_cast<uint32_t>(b[1]) << 16 |
                                      static_cast<uint32_t>(b[2]) << 24;
                return static_cast<int32_t>(word) * 4.656612875245797e-10;
            }
            default:
                return static_cast<int32_t>(LoadU32(b)) * 4.656612875245797e-10;
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    WaveModel wave_;
};

// Rounding half away from zero, saturating; NaN is silence.
int32_t Code(double x, int32_t bits) {
    if (bits == 16) {
        if (std::isnan(x)) return 0;
        const double v = x > 0.0 ? x * 32767.0 + 0.5 : x * 32767.0 - 0.5;
        if (v >= 32767.0) return 32767;
        if (v <= -32768.0) return -32768;
        return static_cast<int32_t>(v);
    }
    if (std::isnan(x)) return 128;
    const double v = x * 127.0 + 128.5;
    if (v >= 255.0) return 255;
    if (v <= 0.0) return 0;
    return static_cast<int32_t>(v);
}

// The stages that cost the same at every rate and have an exact form: the
// channel matrix (stereo files only) and the volume (the left member alone
// of a mono file).
struct Mix {
    double ll = 1.0, lr = 0.0, rl = 0.0, rr = 1.0, volume = 1.0;
};

std::string RenderExpected(AswfHandle handle, const SourceModel& source, int32_t channels,
                           const Mix& mix, const Request& r) {
    std::vector<int32_t> codes;
    if (std::string failure = RenderGuarded(handle, r, &codes); !failure.empty()) return failure;
    return CheckCodes(r, codes, [&](int64_t frame, int channel, int32_t* want) {
        double left = source.Sample(frame, 0);
        double right = source.Sample(frame, 1);
        const bool identity = mix.ll == 1.0 && mix.lr == 0.0 && mix.rl == 0.0 && mix.rr == 1.0;
        if (channels == 2 && !identity) {
            const double inLeft = left;
            left = mix.ll * inLeft + mix.rl * right;
            right = mix.lr * inLeft + mix.rr * right;
        }
        if (mix.volume != 1.0) {
            left *= mix.volume;
            if (channels == 2) right *= mix.volume;
        }
        *want = Code(channel == 0 ? left : right, r.bits);
        return true;
    });
}

std::string CheckFailedHandle(AswfHandle handle) {
    for (const Request& r : {Request{0, 64, 16, 2}, Request{-8, 16, 8, 1}}) {
        std::vector<int32_t> codes;
        std::string failure = RenderGuarded(handle, r, &codes);
        if (failure.empty()) failure = CheckAllSilence(r, codes);
        if (!failure.empty()) return "failed handle: " + failure;
    }
    if (AswfSetPitch(handle, 4.5) != ASWF_ERR_PITCH) return "failed handle: pitch 4.5 not refused";
    return "";
}

// Neutral renders at positions that reach every path of the window: the
// start, before it, the end, where the file's bytes run out before the data
// chunk does, across the window's end and a request longer than the window
// (both reachable at rates of a few hertz), and positions far outside, the
// last reaching past 2^31 - 1 when the window holds fewer than 40 frames.
std::string CheckSource(AswfHandle handle, const SourceModel& source, const Format& format) {
    const int32_t frames = format.frameCount;
    const int64_t window = 10 * int64_t{format.sampleRate};
    const int64_t present = source.FramesPresent();
    std::vector<Request> requests = {
        {0, 200, 16, 2}, {frames - 60, 120, 8, 2}, {-30, 60, 16, 1}, {1, 150, 8, 1}};
    if (present < frames) {
        requests.push_back({static_cast<int32_t>(present) - 20, 40, 16, 2});
    }
    if (window < frames) requests.push_back({static_cast<int32_t>(window) - 20, 40, 8, 2});
    if (window < 200) requests.push_back({0, static_cast<int32_t>(3 * window + 7), 16, 2});
    requests.push_back({0, 200, 16, 2});  // the first again, from another window
    const Mix neutral;
    for (const Request& r : requests) {
        if (std::string failure = RenderExpected(handle, source, format.channels, neutral, r);
            !failure.empty()) {
            return failure;
        }
    }
    for (const Request& r :
         {Request{frames, 40, 16, 2}, Request{kInt32Max - 10, 40, 16, 1},
          Request{kInt32Min, 30, 8, 2}, Request{5, 0, 16, 2}, Request{5, -5, 8, 1}}) {
        std::vector<int32_t> codes;
        std::string failure = RenderGuarded(handle, r, &codes);
        if (failure.empty()) failure = CheckAllSilence(r, codes);
        if (!failure.empty()) return failure;
    }
    return "";
}

std::string CheckChain(AswfHandle handle, const SourceModel& source, const Format& format) {
    const int32_t frames = format.frameCount;
    // Exact: a matrix that mixes, inverts and scales, then the volume.
    const Mix mix{0.5, 0.25, 0.5, -1.0, 0.5};
    AswfSetCh(handle, mix.ll, mix.lr, mix.rl, mix.rr);
    AswfSetVolume(handle, mix.volume);
    for (const Request& r : {Request{0, 150, 16, 2}, Request{frames - 40, 80, 8, 2}}) {
        if (std::string failure = RenderExpected(handle, source, format.channels, mix, r);
            !failure.empty()) {
            return "matrix and volume: " + failure;
        }
    }
    // Pitch and equaliser on whatever the samples are; a volume of 0 then
    // silences everything, NaN and infinities included.
    const double frequencies[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    const double gains[10] = {6, -6, 3, -3, 12, -12, 1, -1, 9, -9};
    const double qs[10] = {1, 2, 0.5, 1, 4, 1, 1, 0.7, 1, 1};
    AswfSetEQPrm(handle, 1, frequencies, gains, qs);
    AswfSetPitch(handle, 1.5);
    std::vector<int32_t> codes;
    for (const Request& r : {Request{0, 150, 16, 2}, Request{frames - 100, 150, 8, 1}}) {
        if (std::string failure = RenderGuarded(handle, r, &codes); !failure.empty()) {
            return "pitch and equaliser: " + failure;
        }
    }
    AswfSetPitch(handle, 0.7);
    AswfSetVolume(handle, 0.0);
    const Request r{frames / 2 - 50, 100, 16, 2};
    std::string failure = RenderGuarded(handle, r, &codes);
    if (failure.empty()) failure = CheckAllSilence(r, codes);
    return failure.empty() ? "" : "volume 0: " + failure;
}

}  // namespace

std::string CheckWaveFile(const std::string& path, const uint8_t* data, size_t size) {
    const WaveModel want = WalkHeader(data, size);
    AswfHandle handle = nullptr;
    const int32_t result = AswfInit(&handle, path.c_str());
    if (handle == nullptr) return "AswfInit stored no handle";
    std::string failure;
    Format format{};
    if (result != want.result) {
        failure = "AswfInit returned " + Number(result) + ", expected " + Number(want.result);
    } else {
        failure = GetFormatChecked(handle, &format);
    }
    if (failure.empty() && !SameFormat(format, want.format)) {
        failure =
            "AswfGetFormat gave " + FormatText(format) + ", expected " + FormatText(want.format);
    }
    const SourceModel source(data, size, want);
    if (failure.empty()) {
        failure =
            result == ASWF_OK ? CheckSource(handle, source, format) : CheckFailedHandle(handle);
    }
    if (failure.empty() && result == ASWF_OK) failure = CheckChain(handle, source, format);
    const int32_t exitResult = AswfExit(handle);
    if (failure.empty() && exitResult != ASWF_OK)
        failure = "AswfExit returned " + Number(exitResult);
    return failure;
}

std::string RunHeaderInput(MemoryFile& file, const uint8_t* data, size_t size) {
    if (!file.Write(data, size)) return "";
    return CheckWaveFile(file.Path(), data, size);
}

}  // namespace aswf::fuzz
