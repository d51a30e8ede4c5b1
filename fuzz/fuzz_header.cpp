// The header walk and the decoders: the fuzzer's bytes are the whole file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "call_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One file per process, so that parallel jobs do not share it.
    static const std::string path = "/tmp/aswf-fuzz-header-" + std::to_string(getpid()) + ".wav";
    if (!aswf::fuzz::WriteFile(path, std::vector<uint8_t>(data, data + size))) return 0;
    const std::string failure = aswf::fuzz::ProbeFile(path);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
