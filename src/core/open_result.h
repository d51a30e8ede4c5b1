// Why an open failed, named here and mapped to the result codes of the
// public header only at the boundary.
#pragma once

namespace aswf {

enum class OpenResult {
    kOpened,
    kPathTooLong,  // longer than the record stores, and the file is reopened by it
    kCannotOpen,   // absent, not readable, or not a regular file
    kCannotRead,   // opened, but its first bytes cannot be read
    kNotUsable,    // not a WAVE file of a coding, channel count and rate the library reads
    kOutOfMemory,  // the buffers its sample rate needs cannot be had
};

}  // namespace aswf
