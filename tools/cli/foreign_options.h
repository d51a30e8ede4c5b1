// The option forms of soundstretch and rubberband, as their users type
// them out of habit: each is read as this tool's own option, with a note
// saying how it is written here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace aswf_render {

struct ForeignOption {
    std::vector<std::string> words;  // this tool's arguments in its place
    int consumed = 1;                // 2 when it took the word after it as its value
    std::string note;                // "-tempo=+10 is soundstretch's form: here, --tempo +10%"
};

// The reading of word (and of next, the word after it, or nullptr) when
// it is one of those forms; nullopt when it is not. Throws
// ToolError(kExitUsage) for a form that has no counterpart here.
std::optional<ForeignOption> ReadForeignOption(const std::string& word, const char* next);

}  // namespace aswf_render
