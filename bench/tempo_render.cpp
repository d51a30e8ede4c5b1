// aswf_tempo_render --programme OUT.wav
//     writes the 60-second benchmark programme
// aswf_tempo_render IN.wav OUT.wav SPEED PITCH
//     renders the whole file through the public API in 4096-frame requests
//     and writes 16-bit stereo; the output lasts 1 / (SPEED * PITCH) of IN.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "aswf.h"
#include "bench_signal.h"
#include "wav_builder.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--programme") == 0) {
        return aswf::bench::WriteBenchWav(argv[2]) ? 0 : 1;
    }
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: aswf_tempo_render --programme OUT.wav\n"
                     "       aswf_tempo_render IN.wav OUT.wav SPEED PITCH\n");
        return 2;
    }
    const double speed = std::strtod(argv[3], nullptr);
    const double pitch = std::strtod(argv[4], nullptr);
    AswfHandle handle = nullptr;
    if (AswfInit(&handle, argv[1]) != ASWF_OK) {
        AswfExit(handle);
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    int32_t tag = 0, rate = 0, bits = 0, channels = 0, frames = 0;
    AswfGetFormat(handle, &tag, &rate, &bits, &channels, &frames);
    AswfSetSpeed(handle, speed);
    if (AswfSetPitch(handle, pitch) != ASWF_OK) {
        AswfExit(handle);
        std::fprintf(stderr, "pitch outside [0.25, 4]\n");
        return 2;
    }
    // Streamed out request by request, as a player would; the header
    // declares the final data size. AswfGetData writes little-endian codes.
    constexpr int32_t kRequest = 4096;
    const auto outFrames = static_cast<int32_t>(frames / (speed * pitch));
    std::ofstream file(argv[2], std::ios::binary);
    const auto header = aswf::test::WavImage()
                            .Fmt({1, 2, rate, 16})
                            .RawChunk("data", 4 * static_cast<uint32_t>(outFrames), {})
                            .Bytes();
    file.write(reinterpret_cast<const char*>(header.data()),
               static_cast<std::streamsize>(header.size()));
    std::vector<int16_t> codes(2 * static_cast<size_t>(kRequest));
    for (int32_t position = 0; position < outFrames; position += kRequest) {
        const int32_t count = outFrames - position < kRequest ? outFrames - position : kRequest;
        AswfGetData(handle, codes.data(), position, count, 16, 2);
        file.write(reinterpret_cast<const char*>(codes.data()), 4 * std::streamsize{count});
    }
    AswfExit(handle);
    return file ? 0 : 1;
}
