// An input opened through the library: directly when the library reads
// the file (plain integer PCM or float WAVE), else by way of a plain WAVE
// decoded through the sound-file bridge. Standard input ("-") is copied to
// a file first, since the library opens files by path. The temporaries lie
// beside the output and go when the OpenedInput does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "aswf.h"
#include "cli/console.h"
#include "io/staged_file.h"

namespace aswf_render {

struct InputFormat {
    int32_t formatTag = 0, sampleRate = 0, bits = 0, channels = 0, frames = 0;
};

// The input's file as it was when it opened, so that the end of a render
// can tell whether it changed underneath: the library reads it again as it
// goes, and frames it can no longer read render as silence.
struct InputStamp {
    bool known = false;  // false for the copies made here, which nothing else touches
    uint64_t size = 0;
    std::filesystem::file_time_type modified;
    uint64_t dataOffset = 0;  // where the samples start
    uint64_t frameBytes = 0;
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
    InputStamp stamp;
};

// Opens inPath, creating any temporary beside scratchNear. Returns false
// when a signal stopped it; throws ToolError when the input cannot be used.
bool OpenInput(const std::string& inPath, const std::string& scratchNear, OpenedInput& input,
               Console& console);

// After a render that read the input up to source frame endFrame: throws
// ToolError(kExitOpen) when the file has since lost frames the render
// read (they came out as silence), warns when it changed otherwise.
void CheckInputUnchanged(const OpenedInput& input, long long endFrame, Console& console);

}  // namespace aswf_render
