// How every host reads its command line: options and their values are
// collected as words first, against the host's own table and the chain's,
// so that the last of a repeated option counts and the unit parsers then
// give every message about a value in the host's own terms.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace aswf_render {

struct OptionEntry {
    const char* name;   // "--tempo"
    const char* alias;  // "--semitones" for --pitch, "-j" for --jobs, or nullptr
    bool takesValue;
    const char* slot;  // options sharing a slot are one option
};

struct RawOptions {
    std::vector<std::string> files;
    std::map<std::string, std::string> values;   // slot -> the last value given
    std::map<std::string, std::string> spelled;  // slot -> the name as written
    std::vector<std::string> eq;                 // every --eq, in order: they add
    std::vector<std::string> notes;              // how another tool's forms were read
    bool Has(const std::string& slot) const { return values.count(slot) != 0; }
    const std::string& Value(const std::string& slot) const { return values.at(slot); }
};

// Reads argv[1..] against the host's options and the chain's. Throws
// ToolError(kExitUsage) for an unknown option, with a suggestion among
// both tables, and for a missing or unwanted value. "--" ends the options;
// "-" is a file. soundstretch's and rubberband's forms of the chain's
// options are read as those options, with a note of each in notes.
RawOptions CollectOptions(int argc, char** argv, std::span<const OptionEntry> hostOptions);

// Throws ToolError(kExitUsage) with the message unless ok.
void Check(bool ok, const std::string& message);

// For --version: "PROGRAM VERSION, aswf library 1.0.0 (interface 20150726)"
// and libsndfile's version or the lack of it, without a newline.
std::string HostVersion(const std::string& program);

}  // namespace aswf_render
