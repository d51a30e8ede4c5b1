#include "source/wave_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace aswf {
namespace {

// Byte offsets in the file are signed 32-bit quantities: the walk, the data
// and the window all have to lie within the first 2147483647 bytes.
constexpr int64_t kMaxFileBytes = INT32_MAX;

// The stretch stage's alignment search costs about 0.015 x rate^2 operations
// per second of output, and every stage buffer grows with the rate: a header
// declaring tens of megahertz made one render request run for minutes and
// take gigabytes. Rates above any real recording's are refused.
constexpr int32_t kMaxSampleRate = 1000000;

uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

bool IsDecodable(int32_t formatTag, int32_t bitsPerSample) {
    if (formatTag == 1) {
        return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 ||
               bitsPerSample == 32;
    }
    return formatTag == 3 && (bitsPerSample == 32 || bitsPerSample == 64);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct HeaderValues {
    int32_t formatTag = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int64_t dataOffset = 0;
    int32_t dataSize = 0;
};

// Walks the chunks up to "data". Offsets are 64-bit so that no chunk size,
// however large, can wrap the walk back onto itself.
bool WalkChunks(std::FILE* file, HeaderValues* values) {
    uint8_t riff[12];
    if (std::fread(riff, 1, sizeof riff, file) != sizeof riff) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;

    int64_t offset = 12;
    for (;;) {
        if (offset + 8 > kMaxFileBytes) return false;
        uint8_t chunk[8];
        if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
        if (std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) return false;
        offset += 8;
        const uint32_t size = LoadU32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            values->dataOffset = offset;
            values->dataSize = static_cast<int32_t>(size);
            return true;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A shorter body would make the 16-byte read take bytes of the next chunk.
            uint8_t fmt[16];
            if (size < sizeof fmt) return false;
            if (std::fread(fmt, 1, sizeof fmt, file) != sizeof fmt) return false;
            values->formatTag = LoadU16(fmt);
            values->channels = LoadU16(fmt + 2);
            values->sampleRate = LoadI32(fmt + 4);
            values->bitsPerSample = LoadU16(fmt + 14);
        }
        offset += static_cast<int64_t>(size) + (size & 1u);
    }
}

int64_t WindowFrames(int32_t sampleRate) { return 10 * int64_t{sampleRate}; }

// Unsigned 8-bit codes are the only ones whose silence is not zero bytes.
uint8_t SilenceByte(int32_t formatTag, int32_t bitsPerSample) {
    return formatTag == 1 && bitsPerSample == 8 ? 128 : 0;
}

// Fills frames [from, to) of the window with silence.
void SilenceFrames(AswfStream& stream, int64_t from, int64_t to) {
    if (from >= to) return;
    const int64_t bytesPerFrame = BytesPerFrame(stream);
    std::fill(stream.cache.begin() + static_cast<std::ptrdiff_t>(from * bytesPerFrame),
              stream.cache.begin() + static_cast<std::ptrdiff_t>(to * bytesPerFrame),
              SilenceByte(stream.formatTag, stream.bitsPerSample));
}

// Loads the window at position; false when the file cannot be reopened,
// which leaves the window empty so that the next request tries again.
//
// The window past cacheFrames always holds silence (the cache is allocated
// so), and only the frames the previous load brought in are refilled: a
// fill of the whole window at every load short of it would cost up to 2 GB
// of writes per request near the end of a file whose header declares a
// huge sample rate.
bool ReloadWindow(AswfStream& stream, int32_t position) {
    const int64_t bytesPerFrame = BytesPerFrame(stream);
    const int64_t window = WindowFrames(stream.sampleRate);
    const int64_t frames = std::clamp(int64_t{stream.frameCount} - position, int64_t{0}, window);
    const int64_t held = stream.cacheFrames;
    stream.cacheStart = position;
    stream.cacheFrames = static_cast<int32_t>(frames);
    SilenceFrames(stream, frames, held);
    if (frames == 0) return true;

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(stream.path, "rb"));
    if (!file) {
        SilenceFrames(stream, 0, std::min(frames, held));
        stream.cacheFrames = 0;
        return false;
    }
    const size_t wanted = static_cast<size_t>(frames * bytesPerFrame);
    size_t got = 0;
    // frameCount keeps every frame's bytes below byte 2147483647, so the
    // offset fits the 32-bit long of every platform.
    const int64_t offset = stream.dataOffset + position * bytesPerFrame;
    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) == 0) {
        got = std::fread(stream.cache.data(), 1, wanted, file.get());
    }
    std::fill(stream.cache.begin() + static_cast<std::ptrdiff_t>(got),
              stream.cache.begin() + static_cast<std::ptrdiff_t>(wanted),
              SilenceByte(stream.formatTag, stream.bitsPerSample));
    return true;
}

void FillSilence(StereoFrame* out, int64_t frames) {
    std::fill(out, out + frames, StereoFrame{0.0, 0.0});
}

template <int Channels, typename Decode>
void DecodeWith(const uint8_t* bytes, int32_t frames, int32_t bytesPerSample, StereoFrame* out,
                Decode decode) {
    for (int32_t i = 0; i < frames; ++i) {
        out[i].left = decode(bytes);
        bytes += bytesPerSample;
        if constexpr (Channels == 2) {
            out[i].right = decode(bytes);
            bytes += bytesPerSample;
        } else {
            out[i].right = 0.0;
        }
    }
}

template <int Channels>
bool DecodeChannels(const uint8_t* bytes, int32_t formatTag, int32_t bitsPerSample, int32_t frames,
                    StereoFrame* out) {
    if (formatTag == 1) {
        switch (bitsPerSample) {
            case 8:
                DecodeWith<Channels>(bytes, frames, 1, out, [](const uint8_t* p) {
                    return (p[0] - 128) * 0.007874015748031496;
                });
                return true;
            case 16:
                DecodeWith<Channels>(bytes, frames, 2, out, [](const uint8_t* p) {
                    return static_cast<int16_t>(LoadU16(p)) * 3.051850947599719e-05;
                });
                return true;
            case 24:
                // The 24-bit value sits in the top three bytes of an int32.
                DecodeWith<Channels>(bytes, frames, 3, out, [](const uint8_t* p) {
                    const uint32_t word = static_cast<uint32_t>(p[0]) << 8 |
                                          static_cast<uint32_t>(p[1]) << 16 |
                                          static_cast<uint32_t>(p[2]) << 24;
                    return static_cast<int32_t>(word) * 4.656612875245797e-10;
                });
                return true;
            case 32:
                DecodeWith<Channels>(bytes, frames, 4, out, [](const uint8_t* p) {
                    return LoadI32(p) * 4.656612875245797e-10;
                });
                return true;
            default:
                return false;
        }
    }
    if (formatTag == 3) {
        switch (bitsPerSample) {
            case 32:
                DecodeWith<Channels>(bytes, frames, 4, out, [](const uint8_t* p) {
                    float value;
                    std::memcpy(&value, p, sizeof value);
                    return static_cast<double>(value);
                });
                return true;
            case 64:
                DecodeWith<Channels>(bytes, frames, 8, out, [](const uint8_t* p) {
                    double value;
                    std::memcpy(&value, p, sizeof value);
                    return value;
                });
                return true;
            default:
                return false;
        }
    }
    return false;
}

// Decodes frames of raw little-endian bytes; false for a coding that has no
// decoder (nothing is written then).
bool DecodeFrames(const uint8_t* bytes, int32_t formatTag, int32_t bitsPerSample, int32_t channels,
                  int32_t frames, StereoFrame* out) {
    if (channels == 2) return DecodeChannels<2>(bytes, formatTag, bitsPerSample, frames, out);
    return DecodeChannels<1>(bytes, formatTag, bitsPerSample, frames, out);
}

}  // namespace

int32_t BytesPerFrame(const AswfStream& stream) {
    return stream.bitsPerSample / 8 * stream.channels;
}

int32_t ParseWaveHeader(AswfStream& stream, const char* path) {
    // The file is reopened by the stored path, so a path that would be cut
    // short is refused rather than stored.
    const size_t pathLength = strnlen(path, kPathCapacity);
    if (pathLength >= kPathCapacity) return 1;

    HeaderValues values;
    {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
        if (!file) return 1;
        // Some systems open a directory for reading and fail only at the
        // first read: that file cannot be opened either.
        uint8_t probe;
        if (std::fread(&probe, 1, 1, file.get()) != 1 && std::ferror(file.get())) return 1;
        std::rewind(file.get());
        if (!WalkChunks(file.get(), &values)) return 2;
    }
    if (values.sampleRate <= 0 || values.dataSize <= 0) return 2;
    if (values.sampleRate > kMaxSampleRate) return 2;
    if (values.formatTag != 1 && values.formatTag != 3) return 2;
    if (values.channels != 1 && values.channels != 2) return 2;
    if (values.bitsPerSample < 8) return 2;
    // Codings without a decoder would only ever render silence.
    if (!IsDecodable(values.formatTag, values.bitsPerSample)) return 2;
    const int64_t bytesPerFrame = values.bitsPerSample / 8 * values.channels;
    const int64_t windowBytes = WindowFrames(values.sampleRate) * bytesPerFrame;
    if (windowBytes > kMaxFileBytes) return 2;

    // Only whole frames that lie within the first 2147483647 bytes count.
    const int64_t usableBytes =
        std::min<int64_t>(values.dataSize, kMaxFileBytes - values.dataOffset);
    const int64_t frameCount = usableBytes / bytesPerFrame;

    // Filled with silence, which the window holds past its loaded frames.
    stream.cache.assign(static_cast<size_t>(windowBytes),
                        SilenceByte(values.formatTag, values.bitsPerSample));
    std::memcpy(stream.path, path, pathLength + 1);
    stream.formatTag = values.formatTag;
    stream.sampleRate = values.sampleRate;
    stream.bitsPerSample = values.bitsPerSample;
    stream.channels = values.channels;
    stream.dataOffset = static_cast<int32_t>(values.dataOffset);
    stream.frameCount = static_cast<int32_t>(frameCount);
    stream.cacheStart = 0;
    stream.cacheFrames = 0;
    return 0;
}

int32_t ReadWave(AswfStream& stream, int32_t position, int32_t count, StereoFrame* out) {
    if (count <= 0) return 0;
    int64_t pos = position;
    int64_t remaining = count;
    if (pos < 0) {
        const int64_t before = std::min(remaining, -pos);
        FillSilence(out, before);
        out += before;
        remaining -= before;
        pos = 0;
    }
    const int64_t window = WindowFrames(stream.sampleRate);
    const int32_t bytesPerFrame = BytesPerFrame(stream);
    // A request longer than the window is served window by window, each
    // reload starting where the last one ran out.
    while (remaining > 0) {
        if (pos > INT32_MAX) {
            FillSilence(out, remaining);  // beyond any frame a file can hold
            return 0;
        }
        if (pos < stream.cacheStart ||
            pos + remaining > int64_t{stream.cacheStart} + stream.cacheFrames) {
            if (!ReloadWindow(stream, static_cast<int32_t>(pos))) return 1;
        }
        const int64_t offset = pos - stream.cacheStart;
        const int64_t frames = std::min(remaining, window - offset);
        DecodeFrames(stream.cache.data() + offset * bytesPerFrame, stream.formatTag,
                     stream.bitsPerSample, stream.channels, static_cast<int32_t>(frames), out);
        out += frames;
        remaining -= frames;
        pos += frames;
    }
    return 0;
}

}  // namespace aswf
