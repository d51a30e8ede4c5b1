// The file a fuzz run hands to the library, kept in memory: the library opens
// inputs by path only, and writing a disk file per run cost more than most
// runs and left one file per process in the temporary folder. A memfd is
// created once per process, rewritten for every run and reached through
// /proc/self/fd; it goes with its descriptor, so nothing is left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace aswf::fuzz {

class MemoryFile {
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the whole contents; false when the file could not be made or
    // written (the run is then skipped, not failed).
    bool Write(const uint8_t* data, size_t size);
    // A path the library opens as a regular file holding the last bytes written.
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace aswf::fuzz
