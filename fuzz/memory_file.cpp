#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

namespace aswf::fuzz {

MemoryFile::MemoryFile() : fd_(memfd_create("aswf-fuzz-input", MFD_CLOEXEC)) {
    if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) close(fd_);
}

bool MemoryFile::Write(const uint8_t* data, size_t size) {
    if (fd_ < 0) return false;
    // Cut to the new size first: a shorter input must not keep the tail of
    // the one before.
    if (ftruncate(fd_, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace aswf::fuzz
