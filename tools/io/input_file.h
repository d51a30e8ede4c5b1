// An input opened through the library: directly when the library reads
// the file (plain integer PCM or float WAVE), else by way of a plain WAVE
// decoded through the sound-file bridge. Standard input ("-") is copied to
// a file first, since the library opens files by path. The temporaries lie
// beside the output and go when the OpenedInput does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aswf.h"
#include "cli/console.h"
#include "io/staged_file.h"

namespace aswf_render {

struct InputFormat {
    int32_t formatTag = 0, sampleRate = 0, bits = 0, channels = 0, frames = 0;
};

class OpenedInput {
public:
    OpenedInput() = default;
    ~OpenedInput() { AswfExit(handle); }
    OpenedInput(const OpenedInput&) = delete;
    OpenedInput& operator=(const OpenedInput&) = delete;

    AswfHandle handle = nullptr;
    InputFormat format;
    std::string name;    // the path, or "standard input"
    std::string origin;  // how it was read, for --verbose; "" when directly
    std::unique_ptr<StagedFile> stdinCopy;
    std::unique_ptr<StagedFile> decoded;
};

// Opens inPath, creating any temporary beside scratchNear. Returns false
// when a signal stopped it; throws ToolError when the input cannot be used.
bool OpenInput(const std::string& inPath, const std::string& scratchNear, OpenedInput& input,
               Console& console);

}  // namespace aswf_render
