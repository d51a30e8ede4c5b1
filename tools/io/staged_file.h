// A file written under a temporary name and put in place only when
// complete, so that a file with the final name is always whole. Dropping
// an uncommitted one removes the temporary, on every path out of a render:
// errors, exceptions and interrupts alike; a signal that ends the process
// at once removes it in its handler (cli/interrupt.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cli/interrupt.h"

namespace aswf_render {

// A file name holds at most 255 bytes (on Windows 255 UTF-16 units, which
// are never more than its UTF-8 bytes).
inline constexpr size_t kNameBytes = 255;

// Why a finished staged file could not be put in place at finalPath, or ""
// when it can: a rename fails over a directory, and over a device or a
// named pipe it would replace that with a plain file (/dev/null included,
// for root). Asked before any work, so that nothing is rendered in vain.
std::string ReplaceRefusal(const std::string& finalPath);

class StagedFile {
public:
    // Creates the temporary beside finalPath; throws ToolError(kExitWrite)
    // naming finalPath.
    explicit StagedFile(std::string finalPath);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // A file for the library to read by its path, never committed: for
    // `what` ("the copy of standard input"), beside nearPath when the
    // library can open a path there, else in the temporary folder. Throws
    // ToolError(kExitWrite) naming nearPath's folder when neither will do.
    static std::unique_ptr<StagedFile> ForLibrary(const std::string& nearPath,
                                                  const std::string& what);

    std::FILE* File() const { return file_; }
    const std::string& FinalPath() const { return finalPath_; }
    const std::string& TemporaryPath() const { return tempPath_; }

    // Flushes to disk, closes and renames into place.
    void Commit();
    // Closes the temporary but keeps it, to be read by its path; it is
    // still removed when this object goes.
    void Close();

    // Throws ToolError(kExitWrite) "WHAT FINALPATH: strerror(errno)".
    [[noreturn]] void Fail(const char* what) const;

private:
    StagedFile() = default;
    void Discard() noexcept;

    std::string finalPath_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    ListedTemporary listed_;
};

}  // namespace aswf_render
