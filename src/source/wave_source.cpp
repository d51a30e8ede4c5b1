#include "source/wave_source.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "source/source_file.h"
#include "source/wave_rules.h"

namespace aswf {
namespace {

constexpr int64_t kWindowSeconds = 10;

// The window's bytes are a vector indexed in 32-bit offsets: even the
// largest window the rules admit stays far below the limit.
static_assert(kWindowSeconds * kMaxSampleRate * 2 * 8 <= kMaxFileBytes);

uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint64_t LoadU64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);  // only ever compared with 0: byte order is moot
    return value;
}

int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

struct HeaderValues {
    int32_t formatTag = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int64_t dataOffset = 0;
    int32_t dataSize = 0;
};

// The header walk reads the file front to back through one buffer and
// seeks only to skip a chunk that ends beyond it: a file of a hundred
// million empty chunks then costs a few thousand reads, not a seek and a
// read per chunk. The walk sees exactly the bytes a seek and a read at each
// offset would give.
constexpr size_t kHeaderBufferBytes = 64 * 1024;
// A canonical header lies in its first few dozen bytes: the first read, and
// the first after a skip, stay small, so that opening an ordinary file or
// walking a few large chunks reads no more than a buffered stream would.
constexpr size_t kHeaderSmallReadBytes = 4 * 1024;

class HeaderReader {
public:
    explicit HeaderReader(SourceFile& file)
        : file_(file), buffer_(std::make_unique<uint8_t[]>(kHeaderBufferBytes)) {}

    // The size bytes at file offset at (size at most 16),
    // or nullptr when the file ends before them or a read fails.
    const uint8_t* At(int64_t at, size_t size) {
        if (at >= start_ &&
            at + static_cast<int64_t>(size) <= start_ + static_cast<int64_t>(held_)) {
            return buffer_.get() + (at - start_);
        }
        return Refill(at, size);
    }

    // Moves at over the held 8-byte groups that are all zero and returns the
    // first offset it did not step over. A zero group is a chunk with
    // identifier 0 and size 0, which the walk passes over by its 8 header
    // bytes alone: this is the walk over a run of them without the work per
    // chunk. Groups past the 2 GiB limit are refused by the walk all the same.
    int64_t SkipZeroChunks(int64_t at) const {
        const int64_t end = start_ + static_cast<int64_t>(held_);
        const uint8_t* p = buffer_.get() + (at - start_);
        while (at + 32 <= end &&
               (LoadU64(p) | LoadU64(p + 8) | LoadU64(p + 16) | LoadU64(p + 24)) == 0) {
            p += 32;
            at += 32;
        }
        while (at + 8 <= end && LoadU64(p) == 0) {
            p += 8;
            at += 8;
        }
        return at;
    }

    // A read of the file's first bytes failed: the file cannot be read at all.
    bool FailedAtStart() const { return readFailed_ && start_ == 0 && held_ == 0; }

private:
    // Makes the buffer start at at: bytes already held from there on move
    // to the front, and the rest comes from the file, which stands at the
    // end of the held bytes unless the walk skips beyond them. The first
    // read after a skip is small, since a skip lands on a single chunk
    // header as often as on a run of them.
    const uint8_t* Refill(int64_t at, size_t size) {
        const int64_t end = start_ + static_cast<int64_t>(held_);
        size_t kept = 0;
        bool skipped = held_ == 0;
        if (at >= start_ && at < end) {
            kept = static_cast<size_t>(end - at);
            std::memmove(buffer_.get(), buffer_.get() + (at - start_), kept);
        } else if (at != end) {
            if (!file_.Seek(at)) return nullptr;
            skipped = true;
        }
        start_ = at;
        held_ = kept;
        const size_t room = (skipped ? kHeaderSmallReadBytes : kHeaderBufferBytes) - kept;
        const int64_t got = file_.Read(buffer_.get() + kept, room);
        if (got < 0) {
            readFailed_ = true;
            return nullptr;
        }
        held_ += static_cast<size_t>(got);
        return held_ >= size ? buffer_.get() : nullptr;
    }

    SourceFile& file_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t start_ = 0;  // file offset of buffer_[0]
    size_t held_ = 0;    // bytes of the file held from start_ on
    bool readFailed_ = false;
};

// Walks the chunks up to "data". Offsets are 64-bit so that no chunk size,
// however large, can wrap the walk back onto itself.
bool WalkChunks(HeaderReader& reader, HeaderValues* values) {
    const uint8_t* riff = reader.At(0, 12);
    if (riff == nullptr) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;

    constexpr uint32_t kData = 0x61746164u;  // "data" read as a little-endian word
    constexpr uint32_t kFmt = 0x20746D66u;   // "fmt "
    int64_t offset = 12;
    for (;;) {
        if (offset + 8 > kMaxFileBytes) return false;
        const uint8_t* chunk = reader.At(offset, 8);
        if (chunk == nullptr) return false;
        offset += 8;
        const uint32_t id = LoadU32(chunk);
        const uint32_t size = LoadU32(chunk + 4);
        if (id == 0 && size == 0) {
            offset = reader.SkipZeroChunks(offset);
            continue;
        }
        if (id == kData) {
            values->dataOffset = offset;
            values->dataSize = static_cast<int32_t>(size);
            return true;
        }
        if (id == kFmt) {
            // A shorter body would make the 16-byte read take bytes of the next chunk.
            if (size < 16) return false;
            const uint8_t* fmt = reader.At(offset, 16);
            if (fmt == nullptr) return false;
            values->formatTag = LoadU16(fmt);
            values->channels = LoadU16(fmt + 2);
            values->sampleRate = LoadI32(fmt + 4);
            values->bitsPerSample = LoadU16(fmt + 14);
        }
        offset += static_cast<int64_t>(size) + (size & 1u);
    }
}

int64_t WindowFrames(int32_t sampleRate) { return kWindowSeconds * sampleRate; }

// Unsigned 8-bit codes are the only ones whose silence is not zero bytes.
uint8_t SilenceByte(int32_t formatTag, int32_t bitsPerSample) {
    return formatTag == kWavePcm && bitsPerSample == 8 ? 128 : 0;
}

// Reads frames [from, to) of the file into the window's frames from
// windowFrame on. Returns the frames whose bytes were read, the last one
// perhaps in part (its missing bytes are silence), or -1 when the system
// reports an error: the file ends early where a read stops short.
int64_t ReadFrames(AswfStream& stream, SourceFile& file, int64_t from, int64_t to,
                   int64_t windowFrame) {
    if (from >= to) return 0;
    SourceState& source = stream.source;
    const int64_t bytesPerFrame = BytesPerFrame(stream);
    const size_t wanted = static_cast<size_t>((to - from) * bytesPerFrame);
    uint8_t* bytes = source.window.bytes.data() + windowFrame * bytesPerFrame;
    // frameCount keeps every frame's bytes below byte 2147483647.
    const int64_t offset = source.dataOffset + from * bytesPerFrame;
    const int64_t got = file.Seek(offset) ? file.Read(bytes, wanted) : -1;
    if (got < 0) return -1;
    const int64_t frames = (got + bytesPerFrame - 1) / bytesPerFrame;
    std::fill(bytes + got, bytes + frames * bytesPerFrame,
              SilenceByte(source.formatTag, source.bitsPerSample));
    return frames;
}

// Loads the window at position; false when the file cannot be reopened or
// read, which leaves the window empty so that the next request tries again.
//
// Frames the window already holds are moved to their new place rather
// than read again, once the file has opened: a seek back by a few seconds
// reads those seconds, not ten. The file is the same as when they were
// read (the header asks the host to keep it so), so the bytes are too.
bool ReloadWindow(AswfStream& stream, int32_t sourcePos) {
    SourceState& source = stream.source;
    SourceWindow& window = source.window;
    const int64_t bytesPerFrame = BytesPerFrame(stream);
    const int64_t frames = std::clamp(int64_t{source.frameCount} - sourcePos, int64_t{0},
                                      WindowFrames(source.sampleRate));
    const int64_t held = window.filled;
    const int64_t heldStart = window.start;
    window.start = sourcePos;
    window.frames = static_cast<int32_t>(frames);
    window.filled = 0;
    if (frames == 0) return true;

    SourceFile file;
    if (!file.Open(source.path.c_str())) {
        window.frames = 0;
        return false;
    }
    // The held frames that the new window holds too, in source frames.
    const int64_t end = sourcePos + frames;
    const int64_t keptFrom = std::max<int64_t>(heldStart, sourcePos);
    const int64_t keptTo = std::min<int64_t>(heldStart + held, end);
    int64_t filled = 0;
    if (keptFrom < keptTo) {
        uint8_t* bytes = window.bytes.data();
        std::memmove(bytes + (keptFrom - sourcePos) * bytesPerFrame,
                     bytes + (keptFrom - heldStart) * bytesPerFrame,
                     static_cast<size_t>((keptTo - keptFrom) * bytesPerFrame));
        // Frames held after these were read from the file, so it does not
        // end before them: a short read here means it has changed, and its
        // gap reads as silence.
        const int64_t before = ReadFrames(stream, file, sourcePos, keptFrom, 0);
        const int64_t after =
            before < 0 ? -1 : ReadFrames(stream, file, keptTo, end, keptTo - sourcePos);
        if (before >= 0 && after >= 0) {
            std::fill(bytes + before * bytesPerFrame,
                      bytes + (keptFrom - sourcePos) * bytesPerFrame,
                      SilenceByte(source.formatTag, source.bitsPerSample));
            filled = keptTo - sourcePos + after;
        } else {
            filled = -1;
        }
    } else {
        filled = ReadFrames(stream, file, sourcePos, end, 0);
    }
    if (filled < 0) {
        window.frames = 0;
        return false;
    }
    window.filled = static_cast<int32_t>(filled);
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

// The header walk admits only the codings of IsAcceptedCoding: every other
// pair of tag and size is one of these.
template <int Channels>
void DecodeChannels(const uint8_t* bytes, int32_t formatTag, int32_t bitsPerSample, int32_t frames,
                    StereoFrame* out) {
    if (formatTag == kWaveFloat) {
        if (bitsPerSample == 32) {
            DecodeWith<Channels>(bytes, frames, 4, out, [](const uint8_t* p) {
                float value;
                std::memcpy(&value, p, sizeof value);
                return static_cast<double>(value);
            });
        } else {
            DecodeWith<Channels>(bytes, frames, 8, out, [](const uint8_t* p) {
                double value;
                std::memcpy(&value, p, sizeof value);
                return value;
            });
        }
        return;
    }
    switch (bitsPerSample) {
        case 8:
            DecodeWith<Channels>(bytes, frames, 1, out, [](const uint8_t* p) {
                return (p[0] - 128) * 0.007874015748031496;
            });
            break;
        case 16:
            DecodeWith<Channels>(bytes, frames, 2, out, [](const uint8_t* p) {
                return static_cast<int16_t>(LoadU16(p)) * 3.051850947599719e-05;
            });
            break;
        case 24:
            // The 24-bit value sits in the top three bytes of an int32.
            DecodeWith<Channels>(bytes, frames, 3, out, [](const uint8_t* p) {
                const uint32_t word = static_cast<uint32_t>(p[0]) << 8 |
                                      static_cast<uint32_t>(p[1]) << 16 |
                                      static_cast<uint32_t>(p[2]) << 24;
                return static_cast<int32_t>(word) * 4.656612875245797e-10;
            });
            break;
        default:
            DecodeWith<Channels>(bytes, frames, 4, out, [](const uint8_t* p) {
                return LoadI32(p) * 4.656612875245797e-10;
            });
            break;
    }
}

// Decodes frames of raw little-endian bytes of the stream's coding.
void DecodeFrames(const SourceState& source, const uint8_t* bytes, int32_t frames,
                  StereoFrame* out) {
    if (source.channels == 2) {
        DecodeChannels<2>(bytes, source.formatTag, source.bitsPerSample, frames, out);
    } else {
        DecodeChannels<1>(bytes, source.formatTag, source.bitsPerSample, frames, out);
    }
}

}  // namespace

int32_t BytesPerFrame(const AswfStream& stream) {
    return stream.source.bitsPerSample / 8 * stream.source.channels;
}

OpenResult OpenSource(AswfStream& stream, const char* path) {
    // The file is reopened by the stored path, so a path that would be cut
    // short is refused rather than stored.
    const size_t pathLength = strnlen(path, kPathCapacity);
    if (pathLength >= kPathCapacity) return OpenResult::kPathTooLong;

    HeaderValues values;
    {
        // Anything but a regular file (a directory, a FIFO, a device) cannot
        // be opened: its reads could wait for ever or never end.
        SourceFile file;
        if (!file.Open(path)) return OpenResult::kCannotOpen;
        HeaderReader reader(file);
        if (!WalkChunks(reader, &values)) {
            return reader.FailedAtStart() ? OpenResult::kCannotRead : OpenResult::kNotUsable;
        }
    }
    if (!IsAcceptedSampleRate(values.sampleRate) || values.dataSize <= 0) {
        return OpenResult::kNotUsable;
    }
    if (!IsAcceptedChannelCount(values.channels)) return OpenResult::kNotUsable;
    // Codings without a decoder would only ever render silence.
    if (!IsAcceptedCoding(values.formatTag, values.bitsPerSample)) return OpenResult::kNotUsable;
    const int64_t bytesPerFrame = values.bitsPerSample / 8 * values.channels;

    // Only whole frames that lie within the first 2147483647 bytes count.
    const int64_t usableBytes =
        std::min<int64_t>(values.dataSize, kMaxFileBytes - values.dataOffset);
    const int64_t frameCount = usableBytes / bytesPerFrame;

    SourceState& source = stream.source;
    const int64_t windowFrames = std::min(WindowFrames(values.sampleRate), frameCount);
    ResizeZeroed(source.window.bytes, static_cast<size_t>(windowFrames * bytesPerFrame));
    source.path.assign(path, pathLength);
    source.formatTag = values.formatTag;
    source.sampleRate = values.sampleRate;
    source.bitsPerSample = values.bitsPerSample;
    source.channels = values.channels;
    source.dataOffset = static_cast<int32_t>(values.dataOffset);
    source.frameCount = static_cast<int32_t>(frameCount);
    source.window.start = 0;
    source.window.frames = 0;
    source.window.filled = 0;
    return OpenResult::kOpened;
}

bool ReadWave(AswfStream& stream, int32_t sourcePos, int32_t count, StereoFrame* out) {
    if (count <= 0) return true;
    const SourceState& source = stream.source;
    int64_t pos = sourcePos;
    int64_t remaining = count;
    if (pos < 0) {
        const int64_t before = std::min(remaining, -pos);
        FillSilence(out, before);
        out += before;
        remaining -= before;
        pos = 0;
    }
    const int64_t windowFrames = WindowFrames(source.sampleRate);
    const int32_t bytesPerFrame = BytesPerFrame(stream);
    // A request longer than the window is served window by window, each
    // reload starting where the last one ran out.
    while (remaining > 0) {
        if (pos > INT32_MAX) {
            FillSilence(out, remaining);  // beyond any frame a file can hold
            return true;
        }
        if (pos < source.window.start ||
            pos + remaining > int64_t{source.window.start} + source.window.frames) {
            // The file is gone or unreadable: silence, not whatever the
            // caller's array still holds (a stage above would replay it).
            if (!ReloadWindow(stream, static_cast<int32_t>(pos))) {
                FillSilence(out, remaining);
                return false;
            }
        }
        // Past the frames read the window holds silence, the file's end.
        const int64_t offset = pos - source.window.start;
        const int64_t frames = std::min(remaining, windowFrames - offset);
        const int64_t decoded = std::clamp<int64_t>(source.window.filled - offset, 0, frames);
        if (decoded > 0) {
            DecodeFrames(source, source.window.bytes.data() + offset * bytesPerFrame,
                         static_cast<int32_t>(decoded), out);
        }
        FillSilence(out + decoded, frames - decoded);
        out += frames;
        remaining -= frames;
        pos += frames;
    }
    return true;
}

}  // namespace aswf
