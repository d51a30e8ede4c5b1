// Writes a seed corpus for the header harness into the directory given (made
// if missing): one small valid file per coding, channel count and chunk
// layout, so that the fuzzer starts past the header walk instead of
// searching for one.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "call_script.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    int written = 0;
    for (uint8_t coding = 0; coding < 6; ++coding) {
        for (uint8_t channels = 0; channels < 2; ++channels) {
            for (const int layout : {0x00, 0x03, 0x0C, 0x54}) {
                const uint8_t choice[] = {coding, channels, 6, 40, 0, static_cast<uint8_t>(layout),
                                          2,      1,        2, 3,  4, 9};
                aswf::fuzz::ByteSource source = aswf::fuzz::MakeByteSource(choice, sizeof choice);
                const aswf::fuzz::ScriptWave wave = aswf::fuzz::MakeScriptWave(source);
                const std::string path =
                    std::string(argv[1]) + "/seed-" + std::to_string(written++);
                std::ofstream file(path, std::ios::binary);
                file.write(reinterpret_cast<const char*>(wave.bytes.data()),
                           static_cast<std::streamsize>(wave.bytes.size()));
                if (!file) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    return 1;
                }
            }
        }
    }
    return 0;
}
