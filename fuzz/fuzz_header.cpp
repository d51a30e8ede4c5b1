// The header walk and the source: the fuzzer's bytes are the whole file,
// checked against a model of both (see header_check.h). The replay test runs
// the committed corpus through the same function.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "header_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static aswf::fuzz::MemoryFile file;
    const std::string failure = aswf::fuzz::RunHeaderInput(file, data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
