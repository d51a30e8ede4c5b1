/*
 * These calls let a caller replace a file without exposing a half-written one: create a temporary
 * beside the target, write it, flush it to disk, then rename it into place. The order matters,
 * since a rename before the flush could leave incomplete contents under the final name after a
 * power loss. Failures come back as null or false, with the cause in errno.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform.h"

namespace aswf_render::platform {

std::FILE* CreateTemporary(const std::string& nearPath, std::string& tempPath) {
    const std::filesystem::path path(nearPath);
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
        // Mode 0666: the umask applies as it would to any new file.
        const int fd = open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Only a name clash is worth another tag; other errors end the search at once.
            if (errno == EEXIST) continue;
            tempPath.clear();
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "w+b");
        if (file == nullptr) {
            // close and remove may overwrite errno, so the cause from fdopen is kept and restored.
            const int error = errno;
            close(fd);
            std::remove(tempPath.c_str());
            tempPath.clear();
            errno = error;
        }
        return file;
    }
    tempPath.clear();
    errno = EEXIST;
    return nullptr;
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool ReplaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

void SetBinaryMode(std::FILE*) {}

}  // namespace aswf_render::platform
