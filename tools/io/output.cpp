/*
 * Turns rendered sample bytes into an output the caller can commit, and maps format names and file
 * extensions to output formats. OpenOutput picks the sink: WAVE to standard output, a staged WAVE
 * file, or the sound-file bridge for the rest. Both WAVE sinks put a 44-byte header out on
 * construction, take samples through Write and finish in Commit, which must come last. They differ
 * in when the sizes are settled: a stream trusts the announced count and checks it at the end,
 * while a file has its header rewritten from the bytes counted.
 */
#include "io/output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/exit_codes.h"
#include "cli/units.h"
#include "io/platform.h"
#include "io/sound_files.h"

namespace aswf_render {

namespace {

// Shifting makes the bytes little-endian whatever the host's order: 0x01020304 is stored as 04 03
// 02 01.
void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void PutU16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

struct FormatEntry {
    OutputFormat format;
    std::string_view name;
    std::string_view extension;
};

// The order here is the order FormatNames lists. Names must be lower case, since FormatByName
// compares them with lowered input.
constexpr FormatEntry kFormats[] = {
    {OutputFormat::kWav, "wav", ".wav"},    {OutputFormat::kFlac, "flac", ".flac"},
    {OutputFormat::kAiff, "aiff", ".aiff"}, {OutputFormat::kW64, "w64", ".w64"},
    {OutputFormat::kCaf, "caf", ".caf"},    {OutputFormat::kMp3, "mp3", ".mp3"},
    {OutputFormat::kOgg, "ogg", ".ogg"},    {OutputFormat::kOpus, "opus", ".opus"},
};

// The header goes out first and cannot be corrected later, so the caller must write exactly
// expectedDataBytes before Commit.
class StdoutWavSink final : public OutputSink {
public:
    StdoutWavSink(const PcmFormat& format, uint64_t expectedDataBytes)
        : expected_(expectedDataBytes) {
        // Must precede the header: a Windows stream in text mode would insert a carriage return
        // before every 0x0A byte.
        platform::SetBinaryMode(stdout);
        const auto header = MakeWavHeader(format, static_cast<uint32_t>(expectedDataBytes));
        Put(header.data(), header.size());
    }
    void Write(const void* bytes, size_t count) override {
        Put(bytes, count);
        written_ += count;
    }
    void Commit() override {
        if (written_ != expected_) {
            throw ToolError(kExitInternal, "standard output: wrote " + std::to_string(written_) +
                                               " bytes of the " + std::to_string(expected_) +
                                               " announced");
        }
        // The pad goes through Put, not Write, so it stays out of the count that was just
        // compared.
        if ((written_ & 1u) != 0) {
            const unsigned char pad = 0;
            Put(&pad, 1);
        }
        // Bytes may still sit in the stdio buffer, so a full disk or closed pipe may only show up
        // here.
        if (std::fflush(stdout) != 0) Fail();
    }

private:
    void Put(const void* bytes, size_t count) {
        if (std::fwrite(bytes, 1, count, stdout) != count) Fail();
    }
    [[noreturn]] static void Fail() {
        throw ToolError(kExitWrite,
                        std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    uint64_t expected_;
    uint64_t written_ = 0;
};

}  // namespace

// For 16-bit stereo at 44100 Hz, blockAlign is 2 * 16 / 8 = 4 and the byte rate 176400. With 5
// data bytes the pad is 1, so the RIFF size is 36 + 5 + 1 = 42, while the data chunk still states
// 5.
std::array<unsigned char, 44> MakeWavHeader(const PcmFormat& format, uint32_t dataBytes) {
    const uint32_t blockAlign = static_cast<uint32_t>(format.channels * format.bits / 8);
    const uint32_t pad = dataBytes & 1u;
    std::array<unsigned char, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    PutU32(h.data() + 4, 36 + dataBytes + pad);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    PutU32(h.data() + 16, 16);
    PutU16(h.data() + 20, static_cast<uint32_t>(format.formatTag));
    PutU16(h.data() + 22, static_cast<uint32_t>(format.channels));
    PutU32(h.data() + 24, static_cast<uint32_t>(format.sampleRate));
    PutU32(h.data() + 28, static_cast<uint32_t>(format.sampleRate) * blockAlign);
    PutU16(h.data() + 32, blockAlign);
    PutU16(h.data() + 34, static_cast<uint32_t>(format.bits));
    std::memcpy(h.data() + 36, "data", 4);
    PutU32(h.data() + 40, dataBytes);
    return h;
}

std::string_view FormatName(OutputFormat format) {
    for (const FormatEntry& entry : kFormats) {
        if (entry.format == format) return entry.name;
    }
    return "wav";
}

std::string_view FormatExtension(OutputFormat format) {
    for (const FormatEntry& entry : kFormats) {
        if (entry.format == format) return entry.extension;
    }
    return ".wav";
}

std::string FormatNames() {
    std::string names;
    const size_t count = std::size(kFormats);
    for (size_t i = 0; i < count; ++i) {
        // The last name is joined with "or", the ones between with a comma.
        if (i > 0) names += i + 1 == count ? " or " : ", ";
        names += kFormats[i].name;
    }
    return names;
}

std::optional<OutputFormat> FormatByName(std::string_view name) {
    const std::string lower = Lower(name);
    if (lower == "aif" || lower == "aifc" || lower == "aiff-c") return OutputFormat::kAiff;
    if (lower == "wave") return OutputFormat::kWav;
    if (lower == "oga" || lower == "vorbis") return OutputFormat::kOgg;
    for (const FormatEntry& entry : kFormats) {
        if (entry.name == lower) return entry.format;
    }
    return std::nullopt;
}

std::optional<OutputFormat> FormatByExtension(const std::string& path) {
    const std::string extension = platform::PathText(platform::FsPath(path).extension());
    if (extension.empty()) return OutputFormat::kWav;
    // Drops the dot. A path ending in a bare dot leaves an empty name, which matches no format and
    // gives nullopt.
    return FormatByName(std::string_view(extension).substr(1));
}

WavWriter::WavWriter(std::string finalPath, const PcmFormat& format, uint64_t expectedDataBytes)
    : file_(std::move(finalPath)), format_(format) {
    // These sizes are provisional, as Commit overwrites them. An expected length too large for the
    // header is entered as 0 rather than cut to 32 bits.
    const auto header = MakeWavHeader(
        format_, static_cast<uint32_t>(expectedDataBytes > kMaxDataBytes ? 0 : expectedDataBytes));
    if (std::fwrite(header.data(), 1, header.size(), file_.File()) != header.size()) {
        file_.Fail("cannot write");
    }
}

void WavWriter::Write(const void* bytes, size_t count) {
    // Tested before writing, so dataBytes_ never passes the limit and the cast in Commit loses
    // nothing. No system call has failed here, hence the errno set by hand.
    if (dataBytes_ + count > kMaxDataBytes) {
        errno = EFBIG;
        file_.Fail("cannot write");
    }
    if (std::fwrite(bytes, 1, count, file_.File()) != count) file_.Fail("cannot write");
    dataBytes_ += count;
}

void WavWriter::Commit() {
    std::FILE* file = file_.File();
    // The pad has to be added while the position is still at the end of the samples, before the
    // seek to the header.
    if ((dataBytes_ & 1u) != 0) {
        const unsigned char pad = 0;
        if (std::fwrite(&pad, 1, 1, file) != 1) file_.Fail("cannot write");
    }
    const auto header = MakeWavHeader(format_, static_cast<uint32_t>(dataBytes_));
    // The new header has the same 44 bytes as the first, so it replaces that one exactly and
    // leaves the samples alone.
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        file_.Fail("cannot write");
    }
    file_.Commit();
}

bool IsStandardStream(const std::string& path) { return path == "-"; }

std::unique_ptr<OutputSink> OpenOutput(const std::string& path, OutputFormat format,
                                       const PcmFormat& pcm, uint64_t expectedDataBytes) {
    // Tested before the format, so "-" gives WAVE whatever format was passed.
    if (IsStandardStream(path)) return std::make_unique<StdoutWavSink>(pcm, expectedDataBytes);
    if (format == OutputFormat::kWav) {
        return std::make_unique<WavWriter>(path, pcm, expectedDataBytes);
    }
    return OpenSoundFileOutput(path, format, pcm);
}

}  // namespace aswf_render
