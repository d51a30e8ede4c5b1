#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "io/platform.h"

namespace aswf_render::platform {

std::FILE* CreateExclusive(const std::string& path) {
    // Mode 0666: the umask applies as it would to any new file.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        std::remove(path.c_str());
        errno = error;
    }
    return file;
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool MoveReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

void SetBinaryMode(std::FILE*) {}

}  // namespace aswf_render::platform
