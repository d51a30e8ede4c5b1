// Where rendered codes go: a WAVE file (written here), standard output as
// WAVE, or one of the formats that the sound-file bridge writes. Every
// kind takes the library's interleaved 8-bit unsigned or 16-bit signed
// little-endian codes and stores them losslessly, but the lossy MP3, Ogg
// Vorbis and Opus.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/staged_file.h"

namespace aswf_render {

struct PcmFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bits = 16;      // 8 (unsigned codes), 16, 24, 32 (signed) or 32/64 float
    int formatTag = 1;  // 1 integer PCM, 3 IEEE float
};

// Largest data chunk that keeps the RIFF size, pad byte included, within
// 32 bits.
inline constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 1;

// The canonical 44-byte header for dataBytes of sample data.
std::array<unsigned char, 44> MakeWavHeader(const PcmFormat& format, uint32_t dataBytes);

enum class OutputFormat { kWav, kFlac, kAiff, kW64, kCaf, kMp3, kOgg, kOpus };

std::string_view FormatName(OutputFormat format);       // "wav", "flac", ...
std::string_view FormatExtension(OutputFormat format);  // ".wav", ".flac", ...
// The names --format takes, for messages: "wav, flac, ..., ogg or opus".
std::string FormatNames();
// A name for --format, in any case; "aif" is "aiff".
std::optional<OutputFormat> FormatByName(std::string_view name);
// By the path's extension, in any case. A path without one is WAVE; an
// extension that names no writable format gives nullopt.
std::optional<OutputFormat> FormatByExtension(const std::string& path);

class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void Write(const void* bytes, size_t count) = 0;
    // Called once every code is written; an output that was never
    // committed leaves nothing behind.
    virtual void Commit() = 0;
};

// A canonical WAVE file, staged beside its final path.
class WavWriter final : public OutputSink {
public:
    // Writes a header for expectedDataBytes; throws ToolError(kExitWrite).
    WavWriter(std::string finalPath, const PcmFormat& format, uint64_t expectedDataBytes);
    void Write(const void* bytes, size_t count) override;
    // Writes the pad byte an odd-sized chunk needs, settles the sizes in
    // the header from what was written, flushes to disk and renames.
    void Commit() override;

private:
    StagedFile file_;
    PcmFormat format_;
    uint64_t dataBytes_ = 0;
};

// "-": standard output as WAVE; the sizes in the header are those known
// before the render, so nothing needs to seek back.
bool IsStandardStream(const std::string& path);

// Opens the output for path in format; "-" is standard output (WAVE only).
std::unique_ptr<OutputSink> OpenOutput(const std::string& path, OutputFormat format,
                                       const PcmFormat& pcm, uint64_t expectedDataBytes);

}  // namespace aswf_render
