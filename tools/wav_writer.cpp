/*
 * Streams PCM samples into a temporary file and gives it the final name only after the finished
 * data has been synced. The constructor creates the file and writes a provisional header, Write
 * appends and counts bytes, and Commit rewrites the header from that count before renaming.
 * Failures go through Fail, which builds its message from errno, so errno must still hold the
 * cause when it is called.
 */
#include "wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "exit_codes.h"

namespace aswf_render {

namespace {

// Stores the low byte first whatever the host's byte order: 44100 (0xAC44) becomes 44 AC 00 00.
void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void PutU16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// ".NAME.XXXXXXXX.part" in the output's folder: the same file system, so
// the final rename is atomic, and a name nobody mistakes for a finished
// file. Created exclusively with mode 0666, so the umask applies as it
// would to any new file.
int CreateTemporary(const std::string& finalPath, std::string& tempPath) {
    const std::filesystem::path path(finalPath);
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(entropy()));
        std::string name = ".";
        name += path.filename().string();
        name += '.';
        name += tag;
        name += ".part";
        tempPath = (path.parent_path() / name).string();
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name collision is retried; any other error returns at once with errno intact for
        // the caller's message.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::array<unsigned char, 44> MakeWavHeader(const PcmFormat& format, uint32_t dataBytes) {
    // Bytes per sample frame: 2 channels of 16 bits give 4, hence 176400 bytes per second at 44100
    // Hz.
    const uint32_t blockAlign = static_cast<uint32_t>(format.channels * format.bits / 8);
    const uint32_t pad = dataBytes & 1u;
    std::array<unsigned char, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes but counts the pad, while the data size does
    // not: 5 data bytes give 42 here and 5 below.
    PutU32(h.data() + 4, 36 + dataBytes + pad);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    PutU32(h.data() + 16, 16);
    PutU16(h.data() + 20, 1);
    PutU16(h.data() + 22, static_cast<uint32_t>(format.channels));
    PutU32(h.data() + 24, static_cast<uint32_t>(format.sampleRate));
    PutU32(h.data() + 28, static_cast<uint32_t>(format.sampleRate) * blockAlign);
    PutU16(h.data() + 32, blockAlign);
    PutU16(h.data() + 34, static_cast<uint32_t>(format.bits));
    std::memcpy(h.data() + 36, "data", 4);
    PutU32(h.data() + 40, dataBytes);
    return h;
}

WavWriter::WavWriter(std::string finalPath, const PcmFormat& format, uint64_t expectedDataBytes)
    : finalPath_(std::move(finalPath)), format_(format) {
    try {
        std::string path;
        const int fd = CreateTemporary(finalPath_, path);
        if (fd < 0) Fail("cannot create");
        // Set only once the file exists, so Discard never removes a file this writer did not
        // create.
        tempPath_ = path;
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr) {
            // close() may overwrite errno, which Fail reads.
            const int error = errno;
            close(fd);
            errno = error;
            Fail("cannot create");
        }
        // An expected size over the limit is written as 0 rather than truncated to 32 bits; Commit
        // replaces it either way.
        const auto header = MakeWavHeader(
            format_,
            static_cast<uint32_t>(expectedDataBytes > kMaxDataBytes ? 0 : expectedDataBytes));
        if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
            Fail("cannot write");
        }
    } catch (...) {
        // The destructor does not run when a constructor throws.
        Discard();
        throw;
    }
}

WavWriter::~WavWriter() { Discard(); }

void WavWriter::Discard() noexcept {
    if (committed_) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!tempPath_.empty()) std::remove(tempPath_.c_str());
    tempPath_.clear();
}

void WavWriter::Write(const void* bytes, size_t count) {
    if (dataBytes_ + count > kMaxDataBytes) {
        errno = EFBIG;
        Fail("cannot write");
    }
    if (std::fwrite(bytes, 1, count, file_) != count) Fail("cannot write");
    dataBytes_ += count;
}

void WavWriter::Commit() {
    if ((dataBytes_ & 1u) != 0) {
        const unsigned char pad = 0;
        if (std::fwrite(&pad, 1, 1, file_) != 1) Fail("cannot write");
    }
    const auto header = MakeWavHeader(format_, static_cast<uint32_t>(dataBytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size() ||
        std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) {
        Fail("cannot write");
    }
    const int closed = std::fclose(file_);
    // fclose ends the stream even when it fails, so the pointer is cleared first to keep Discard
    // from closing it twice.
    file_ = nullptr;
    if (closed != 0) Fail("cannot write");
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) Fail("cannot rename into place");
    committed_ = true;
}

void WavWriter::Fail(const char* what) {
    throw ToolError(kExitWrite, std::string(what) + " " + finalPath_ + ": " + std::strerror(errno));
}

}  // namespace aswf_render
