/*
 * Parses a RIFF/WAVE header once, in the constructor, then delivers the samples as floats block by
 * block. The constructor walks the chunks through HeaderBytes until it meets the data, leaving
 * either a format, an offset and a frame count, or a text in error_ that makes Seek and Read do
 * nothing. Header parsing and sample reading share one FILE, so the constructor ends by seeking to
 * frame 0. From then on position_ follows the file's own position in frames, and Read relies on
 * the two agreeing.
 */
#include "report/wav_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "io/platform.h"

namespace aswf_report {

namespace platform = aswf_render::platform;

namespace {

// Assembles little-endian bytes whatever the host's order: 44 AC in hex gives 0xAC44, or 44100.
uint32_t U16(const unsigned char* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

// Expects a coding the constructor has accepted: with tag 3 anything but 32 bits is a 64-bit
// double, and the default case is 32-bit integer. NaN and infinity become silence, and other
// floats are clamped, so one bad sample cannot spoil the measurements.
float Decode(const unsigned char* p, int formatTag, int bits) {
    if (formatTag == 3) {
        if (bits == 32) {
            float value;
            std::memcpy(&value, p, 4);
            return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
        }
        double value;
        std::memcpy(&value, p, 8);
        return std::isfinite(value) ? static_cast<float>(std::clamp(value, -1.0, 1.0)) : 0.0f;
    }
    switch (bits) {
        case 8:
            // Eight-bit WAVE is unsigned with its middle at 128: 0 gives -1.0, 128 gives 0.0 and
            // 255 gives about 0.992.
            return static_cast<float>(p[0] - 128) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<int16_t>(U16(p))) / 32768.0f;
        case 24: {
            // Three bytes only, placed high so that the sign lands in bit 31.
            const uint32_t word = static_cast<uint32_t>(p[0]) << 8 |
                                  static_cast<uint32_t>(p[1]) << 16 |
                                  static_cast<uint32_t>(p[2]) << 24;
            // Bytes 00 00 80 make 0x80000000, which is -1.0 after the division. The shift scaled
            // the code by 256, hence 2^31 as divisor and not 2^23.
            const auto code = static_cast<int32_t>(word);
            return static_cast<float>(static_cast<double>(code) / 2147483648.0);
        }
        default:
            return static_cast<float>(static_cast<int32_t>(U32(p)) / 2147483648.0);
    }
}

// The header, read through a buffer of its own: a file may hold millions
// of chunks before its data, and a seek and a read for each would be two
// system calls per chunk.
class HeaderBytes {
public:
    explicit HeaderBytes(std::FILE* file) : file_(file), buffer_(1 << 16) {}

    // Copies count bytes from offset at into out; false past the end.
    bool Read(long long at, unsigned char* out, size_t count) {
        // The buffer holds the file's bytes from start_ up to start_ + length_. With length_ 0 at
        // first, the first call always fills it; a request that straddles the end refills from its
        // own offset.
        if (at < start_ || at + static_cast<long long>(count) > start_ + length_) {
            if (platform::SeekTo(file_, at, SEEK_SET) != 0) return false;
            start_ = at;
            length_ = static_cast<long long>(std::fread(buffer_.data(), 1, buffer_.size(), file_));
            if (static_cast<long long>(count) > length_) return false;
        }
        std::memcpy(out, &buffer_[static_cast<size_t>(at - start_)], count);
        return true;
    }

private:
    // Borrowed: WavReader opens and closes it.
    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    long long start_ = 0, length_ = 0;
};

}  // namespace

WavReader::WavReader(const std::string& path) {
    file_ = platform::OpenFile(path, "rb");
    if (file_ == nullptr) {
        error_ = "cannot open " + path;
        return;
    }
    HeaderBytes header(file_);
    unsigned char head[12];
    if (!header.Read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        error_ = path + " is not a RIFF/WAVE file";
        return;
    }
    bool haveFormat = false;
    int blockAlign = 0;
    long long at = 12;
    for (;;) {
        unsigned char chunk[8];
        if (!header.Read(at, chunk, 8)) {
            error_ = path + ": no data chunk";
            return;
        }
        // Held in 64 bits, so a size near 4 GiB stays positive and the offsets added to it do not
        // wrap.
        const long long size = U32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            // Longer format chunks are read only as far as the fields used here; in shorter ones
            // the rest of fmt stays zero.
            const size_t wanted = static_cast<size_t>(std::min<long long>(size, 40));
            if (size < 16 || !header.Read(at + 8, fmt, wanted)) {
                error_ = path + ": short format chunk";
                return;
            }
            info_.formatTag = static_cast<int>(U16(fmt));
            info_.channels = static_cast<int>(U16(fmt + 2));
            // Capped before the cast so that any 32-bit value fits an int.
            info_.sampleRate = static_cast<int>(std::min<uint32_t>(U32(fmt + 4), 10000000));
            blockAlign = static_cast<int>(U16(fmt + 12));
            info_.bits = static_cast<int>(U16(fmt + 14));
            // The extensible tag keeps the real coding in the first two bytes of its sub-format,
            // at offset 24, so at least 26 bytes must have been read.
            if (info_.formatTag == 0xFFFE && size >= 26)
                info_.formatTag = static_cast<int>(U16(fmt + 24));
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error_ = path + ": data before format";
                return;
            }
            const bool integer = info_.formatTag == 1 && (info_.bits == 8 || info_.bits == 16 ||
                                                          info_.bits == 24 || info_.bits == 32);
            const bool floating = info_.formatTag == 3 && (info_.bits == 32 || info_.bits == 64);
            // The alignment must match exactly: two channels of 24 bits need 6. This also
            // guarantees a nonzero divisor for the frame count below.
            if (!(integer || floating) || info_.channels < 1 || info_.channels > 2 ||
                info_.sampleRate <= 0 || blockAlign != info_.channels * info_.bits / 8) {
                error_ = path + ": a coding the report does not read";
                return;
            }
            dataOffset_ = at + 8;
            // A data size beyond the end of the file counts what is there.
            platform::SeekTo(file_, 0, SEEK_END);
            const long long end = platform::TellOf(file_);
            const long long available = std::max<long long>(0, std::min(size, end - dataOffset_));
            // Drops a partial last frame: if the header claims 1000 bytes but 602 are there, an
            // alignment of 4 gives 150 frames.
            info_.frames = available / blockAlign;
            Seek(0);
            return;
        }
        // Chunks are padded to an even length that their size leaves out: a size of 5 moves on by
        // 14 bytes, header included.
        at += 8 + size + (size & 1);
    }
}

WavReader::~WavReader() {
    // Also closes a file whose header was rejected, since the constructor returns normally in that
    // case.
    if (file_ != nullptr) std::fclose(file_);
}

bool WavReader::Seek(long long frame) {
    if (!Ok()) return false;
    // Out-of-range frames are clamped; at info_.frames the next Read returns 0.
    position_ = std::clamp<long long>(frame, 0, info_.frames);
    const long long offset = dataOffset_ + position_ * info_.channels * info_.bits / 8;
    return platform::SeekTo(file_, offset, SEEK_SET) == 0;
}

size_t WavReader::Read(size_t count, std::vector<float>& left, std::vector<float>& right) {
    left.clear();
    right.clear();
    if (!Ok()) return 0;
    // Stops at the end of the data, so that chunks after it are not taken for samples.
    count = static_cast<size_t>(
        std::min<long long>(static_cast<long long>(count), info_.frames - position_));
    const size_t sampleBytes = static_cast<size_t>(info_.bits / 8);
    const size_t frameBytes = sampleBytes * static_cast<size_t>(info_.channels);
    bytes_.resize(count * frameBytes);
    // fread counts whole frames, so a truncated one is left out of got and of both channels.
    const size_t got = std::fread(bytes_.data(), frameBytes, count, file_);
    left.resize(got);
    right.resize(got);
    // The renderer's own outputs are 16-bit: a plain loop for them.
    if (info_.formatTag == 1 && info_.bits == 16) {
        for (size_t i = 0; i < got; ++i) {
            const unsigned char* frame = &bytes_[i * frameBytes];
            left[i] = static_cast<float>(static_cast<int16_t>(frame[0] | frame[1] << 8)) / 32768.0f;
            // For mono, the right channel is read from the same bytes as the left.
            const unsigned char* second = info_.channels == 2 ? frame + 2 : frame;
            right[i] =
                static_cast<float>(static_cast<int16_t>(second[0] | second[1] << 8)) / 32768.0f;
        }
        position_ += static_cast<long long>(got);
        return got;
    }
    for (size_t i = 0; i < got; ++i) {
        const unsigned char* frame = &bytes_[i * frameBytes];
        left[i] = Decode(frame, info_.formatTag, info_.bits);
        right[i] = info_.channels == 2 ? Decode(frame + sampleBytes, info_.formatTag, info_.bits)
                                       : left[i];
    }
    position_ += static_cast<long long>(got);
    return got;
}

}  // namespace aswf_report
