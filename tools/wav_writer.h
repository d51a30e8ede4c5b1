// Writes a PCM WAVE file under a temporary name beside its final path and
// renames it into place only when every byte is on disk, so a file with
// the final name is always complete. Dropping an uncommitted writer
// removes the temporary.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace aswf_render {

struct PcmFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bits = 16;  // 8 (unsigned codes) or 16 (signed little-endian)
};

// Largest data chunk that keeps the RIFF size, pad byte included, within
// 32 bits.
inline constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 1;

// The canonical 44-byte header for dataBytes of sample data.
std::array<unsigned char, 44> MakeWavHeader(const PcmFormat& format, uint32_t dataBytes);

class WavWriter {
public:
    // Creates the temporary and writes a header for expectedDataBytes;
    // throws ToolError(kExitWrite) naming finalPath.
    WavWriter(std::string finalPath, const PcmFormat& format, uint64_t expectedDataBytes);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void Write(const void* bytes, size_t count);

    // Writes the pad byte an odd-sized chunk needs, settles the sizes in the
    // header from what was written, flushes to disk and renames.
    void Commit();

    const std::string& TemporaryPath() const { return tempPath_; }

private:
    [[noreturn]] void Fail(const char* what);
    void Discard() noexcept;

    std::string finalPath_;
    std::string tempPath_;
    PcmFormat format_;
    std::FILE* file_ = nullptr;
    uint64_t dataBytes_ = 0;
    bool committed_ = false;
};

}  // namespace aswf_render
