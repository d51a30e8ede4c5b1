// The whole chain: the first bytes choose a small valid file, the rest are
// a script of calls on it (see call_script.h). The replay test runs
// the committed corpus through the same function.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "call_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static aswf::fuzz::MemoryFile file;
    const std::string failure = aswf::fuzz::RunScriptInput(file, data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
