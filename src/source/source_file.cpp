#include "source/source_file.h"

#include <algorithm>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace aswf {
namespace {

// One system read at most this many bytes: fits a DWORD and stays below
// Linux's per-call limit of 0x7FFFF000 bytes.
constexpr size_t kMaxReadPerCall = size_t{1} << 30;

}  // namespace

#if defined(_WIN32)

SourceFile::~SourceFile() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

bool SourceFile::Open(const char* path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
    // Sharing delete and write lets the host replace or remove the file
    // while a window loads; the next load then finds whatever is there.
    HANDLE handle =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Pipes, consoles, NUL and serial ports are not disk files: their reads
    // may wait for ever or deliver something other than the file's bytes.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    handle_ = handle;
    return true;
}

bool SourceFile::Seek(int64_t offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != 0;
}

int64_t SourceFile::Read(uint8_t* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const auto ask = static_cast<DWORD>(std::min(size - got, kMaxReadPerCall));
        DWORD delivered = 0;
        if (ReadFile(handle_, buffer + got, ask, &delivered, nullptr) == 0) return -1;
        if (delivered == 0) break;  // end of file
        got += delivered;
    }
    return static_cast<int64_t>(got);
}

#else

SourceFile::~SourceFile() {
    if (fd_ >= 0) close(fd_);
}

bool SourceFile::Open(const char* path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. The type is then taken from the descriptor itself, so a path
    // swapped between a check and the open cannot slip through.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    // Reads of a regular file never wait in the usual sense, but a file
    // under a lock or on a network share may still answer EAGAIN to a
    // non-blocking read: from here on the reads block as fread's did.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool SourceFile::Seek(int64_t offset) {
    return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t SourceFile::Read(uint8_t* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t delivered = read(fd_, buffer + got, std::min(size - got, kMaxReadPerCall));
        if (delivered < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (delivered == 0) break;  // end of file
        got += static_cast<size_t>(delivered);
    }
    return static_cast<int64_t>(got);
}

#endif

}  // namespace aswf
