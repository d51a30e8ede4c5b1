// The whole chain: the first bytes choose a small valid file, the rest are
// a script of calls on it (see call_script.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "call_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/aswf-fuzz-script-" + std::to_string(getpid()) + ".wav";
    aswf::fuzz::ByteSource source = aswf::fuzz::MakeByteSource(data, size);
    const aswf::fuzz::ScriptWave wave = aswf::fuzz::MakeScriptWave(source);
    if (!aswf::fuzz::WriteFile(path, wave.bytes)) return 0;
    const std::string failure = aswf::fuzz::RunScript(path, wave, source, 256);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
