// The cut-differential harness: two handles on one file, the same calls,
// each span rendered whole by one and in pieces by the other (see
// cut_check.h). The replay test runs the committed corpus through the same
// function.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cut_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static aswf::fuzz::CutFiles files;
    const std::string failure = aswf::fuzz::RunCutInput(files, data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
