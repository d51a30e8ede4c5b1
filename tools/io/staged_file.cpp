#include "io/staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/utf8.h"
#include "io/platform.h"

namespace aswf_render {

namespace {

// Creates ".NAME.XXXXXXXX.part" beside nearPath (NAME being nearPath's file
// name, shortened so that the whole fits a file name). The name tells
// anyone who finds it that it is no finished file, and it lies on the same
// file system as nearPath, so that a rename puts it in place atomically.
// The name is listed before the file exists, for a signal that ends the
// process at once to remove. Returns nullptr with errno set.
std::FILE* CreateTemporary(const std::string& nearPath, std::string& tempPath,
                           ListedTemporary& listed) {
    const std::filesystem::path path = platform::FsPath(nearPath);
    const std::string name = platform::PathText(path.filename());
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(entropy()));
        std::string suffix = ".";
        suffix += tag;
        suffix += ".part";
        std::string temporary = ".";
        temporary += Utf8Prefix(name, kNameBytes - 1 - suffix.size());
        temporary += suffix;
        tempPath = platform::PathText(path.parent_path() / platform::FsPath(temporary));
        listed.List(tempPath);
        std::FILE* file = platform::CreateExclusive(tempPath);
        if (file != nullptr) return file;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    listed.Unlist();
    tempPath.clear();
    errno = error;
    return nullptr;
}

}  // namespace

std::string ReplaceRefusal(const std::string& finalPath) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(platform::FsPath(finalPath), error);
    if (!fs::exists(status) || fs::is_regular_file(status)) return "";
    if (fs::is_directory(status)) return "it is a directory";
    return "it is not a regular file (a device or a named pipe), which the finished file would "
           "replace";
}

StagedFile::StagedFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    file_ = CreateTemporary(finalPath_, tempPath_, listed_);
    if (file_ == nullptr) Fail("cannot create");
}

std::unique_ptr<StagedFile> StagedFile::ForLibrary(const std::string& nearPath,
                                                   const std::string& what) {
    namespace fs = std::filesystem;
    // A short name of its own, so that a long output name makes no path
    // the library cannot take; its folder still may be too deep, or on
    // Windows not spelled in the ANSI code page.
    const fs::path near = platform::FsPath(nearPath);
    std::error_code error;
    const fs::path system = fs::temp_directory_path(error);
    std::vector<fs::path> folders = {near.parent_path()};
    if (!system.empty() && !fs::equivalent(system, folders[0].empty() ? "." : folders[0], error)) {
        folders.push_back(system);
    }
    std::string refusals;
    for (const fs::path& folder : folders) {
        const std::string shown = folder.empty() ? "." : platform::PathText(folder);
        std::unique_ptr<StagedFile> file(new StagedFile());
        file->file_ =
            CreateTemporary(platform::PathText(folder / "aswf"), file->tempPath_, file->listed_);
        if (file->file_ == nullptr) {
            refusals += "; " + shown + ": " + std::strerror(errno);
            continue;
        }
        std::string why;
        if (!platform::LibraryPath(file->tempPath_, why).empty()) {
            file->finalPath_ = what;
            return file;
        }
        refusals += "; " + shown + ": " + why;
    }
    throw ToolError(kExitWrite,
                    "no folder for " + what + " where the library can open it" + refusals);
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() noexcept {
    if (committed_) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!tempPath_.empty()) platform::RemoveFile(tempPath_);
    listed_.Unlist();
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
    // A file it replaces keeps who may read it, and whose it is.
    platform::KeepAttributes(file_, finalPath_);
    if (!platform::FlushToDisk(file_)) Fail("cannot write");
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) Fail("cannot write");
    if (!platform::MoveReplacing(tempPath_, finalPath_)) Fail("cannot rename into place");
    listed_.Unlist();
    committed_ = true;
}

void StagedFile::Fail(const char* what) const {
    throw ToolError(kExitWrite, std::string(what) + " " + finalPath_ + ": " + std::strerror(errno));
}

}  // namespace aswf_render
