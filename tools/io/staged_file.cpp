#include "io/staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "cli/exit_codes.h"
#include "io/platform.h"

namespace aswf_render {

namespace {

// Creates ".NAME.XXXXXXXX.part" beside nearPath (NAME being nearPath's file
// name). The name tells anyone who finds it that it is no finished file,
// and it lies on the same file system as nearPath, so that a rename puts it
// in place atomically. Returns nullptr with errno set.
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
        std::FILE* file = platform::CreateExclusive(tempPath);
        if (file != nullptr) return file;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    tempPath.clear();
    errno = error;
    return nullptr;
}

}  // namespace

std::string ReplaceRefusal(const std::string& finalPath) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(finalPath, error);
    if (!fs::exists(status) || fs::is_regular_file(status)) return "";
    if (fs::is_directory(status)) return "it is a directory";
    return "it is not a regular file (a device or a named pipe), which the finished file would "
           "replace";
}

StagedFile::StagedFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    file_ = CreateTemporary(finalPath_, tempPath_);
    if (file_ == nullptr) Fail("cannot create");
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() noexcept {
    if (committed_) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!tempPath_.empty()) std::remove(tempPath_.c_str());
    tempPath_.clear();
}

void StagedFile::Close() {
    if (file_ == nullptr) return;
    const bool flushed = std::fflush(file_) == 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (!flushed || closed != 0) Fail("cannot write");
}

void StagedFile::Commit() {
    if (!platform::FlushToDisk(file_)) Fail("cannot write");
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) Fail("cannot write");
    if (!platform::MoveReplacing(tempPath_, finalPath_)) Fail("cannot rename into place");
    committed_ = true;
}

void StagedFile::Fail(const char* what) const {
    throw ToolError(kExitWrite, std::string(what) + " " + finalPath_ + ": " + std::strerror(errno));
}

}  // namespace aswf_render
