// Read-only access to the input file by path, for the header walk and the
// window reloads. Only regular files (on Windows, disk files) are opened:
// the open never waits for a writer (a FIFO) or a device, and anything that
// is not a regular file counts as a file that cannot be opened.
//
// This file knows nothing of the record or the public header, so that the
// Windows form can include <windows.h> (whose GetVersion clashes with ours).
#pragma once

#include <cstddef>
#include <cstdint>

namespace aswf {

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // False when the path cannot be opened for reading or is not a regular file.
    bool Open(const char* path);

    // Moves to a byte offset from the start of the file (0 to 2^31 - 1);
    // false on failure.
    bool Seek(int64_t offset);

    // Reads up to size bytes at the current offset, looping over short reads
    // until size bytes came in or the file ended. Returns the bytes read, or
    // -1 when the system reported an error (the buffer's contents are then
    // undefined).
    int64_t Read(uint8_t* buffer, size_t size);

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace aswf
