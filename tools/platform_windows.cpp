// The Windows counterparts of platform_posix.cpp.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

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
        // _O_EXCL makes an existing name fail with EEXIST instead of being opened. _O_BINARY keeps
        // line-end translation away from the bytes, and _O_NOINHERIT keeps child processes from
        // holding the file open.
        const int fd =
            _open(tempPath.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            tempPath.clear();
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "w+b");
        if (file == nullptr) {
            const int error = errno;
            _close(fd);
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

// The stream's own buffer has to reach the descriptor first, because _commit knows nothing of
// bytes still held by stdio.
bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool ReplaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
        0) {
        return true;
    }
    // MoveFileExA reports through GetLastError and leaves errno alone, so a value is set here for
    // callers that read errno after a false result.
    errno = EACCES;
    return false;
}

bool IsTerminal(std::FILE* file) { return _isatty(_fileno(file)) != 0; }

// In text mode the runtime would write a 0x0A byte as 0x0D 0x0A and take 0x1A as the end of input,
// which would corrupt samples.
void SetBinaryMode(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }

}  // namespace aswf_render::platform
