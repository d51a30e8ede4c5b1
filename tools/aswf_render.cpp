// aswf-render IN.wav OUT.wav [--volume X]
// Renders a whole file through the library in fixed-size requests and writes
// a 16-bit RIFF/WAVE file at the input's rate and channel count.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aswf.h"

namespace {

// Largest request, and so the size of both buffers: at two channels 8192 codes and 16384 bytes,
// however long the file is.
constexpr int32_t kRequestFrames = 4096;

// Writes the low byte first by shifting, so the file comes out the same on a host of either byte
// order: 44100 (0xAC44) becomes 44 AC 00 00.
void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void PutU16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// A canonical 44-byte header for 16-bit PCM.
void MakeHeader(unsigned char* h, int32_t rate, int32_t channels, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the samples.
    PutU32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    PutU16(h + 20, 1);
    PutU16(h + 22, static_cast<uint32_t>(channels));
    PutU32(h + 24, static_cast<uint32_t>(rate));
    // Bytes per second, at 2 bytes a sample: 44100 Hz stereo gives 176400.
    PutU32(h + 28, static_cast<uint32_t>(rate * channels * 2));
    PutU16(h + 32, static_cast<uint32_t>(channels * 2));
    PutU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, dataBytes);
}

int Usage() {
    std::fprintf(stderr, "usage: aswf-render IN.wav OUT.wav [--volume X]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const char* inPath = argv[1];
    const char* outPath = argv[2];
    double volume = 1.0;
    for (int i = 3; i < argc; ++i) {
        // A --volume that is the last word has no value and falls through to the usage text.
        if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
            char* end = nullptr;
            volume = std::strtod(argv[++i], &end);
            // Refuses text with no number at the front, and text with anything left after it, such
            // as 0.5x.
            if (end == argv[i] || *end != '\0') return Usage();
        } else {
            return Usage();
        }
    }

    AswfHandle handle = nullptr;
    const int32_t opened = AswfInit(&handle, inPath);
    if (opened != ASWF_OK) {
        std::fprintf(stderr, "aswf-render: %s: %s\n", inPath,
                     opened == ASWF_ERR_OPEN ? "cannot open" : "not a usable WAVE file");
        AswfExit(handle);
        return 3;
    }
    int32_t tag = 0, rate = 0, bits = 0, channels = 0, frames = 0;
    AswfGetFormat(handle, &tag, &rate, &bits, &channels, &frames);
    AswfSetVolume(handle, volume);

    // Created only once the input has opened, so a bad input leaves an existing output file
    // untouched.
    std::FILE* out = std::fopen(outPath, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "aswf-render: %s: cannot create\n", outPath);
        AswfExit(handle);
        return 4;
    }
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels) * 2u;
    unsigned char header[44];
    MakeHeader(header, rate, channels, dataBytes);
    bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;

    std::vector<int16_t> codes(static_cast<size_t>(kRequestFrames) * static_cast<size_t>(channels));
    std::vector<unsigned char> bytes(codes.size() * 2);
    for (int32_t pos = 0; ok && pos < frames; pos += kRequestFrames) {
        // The last request takes what remains: 10000 frames go as 4096, 4096 and 1808.
        const int32_t n = frames - pos < kRequestFrames ? frames - pos : kRequestFrames;
        AswfGetData(handle, codes.data(), pos, n, 16, channels);
        const size_t count = static_cast<size_t>(n) * static_cast<size_t>(channels);
        for (size_t i = 0; i < count; ++i) PutU16(&bytes[2 * i], static_cast<uint16_t>(codes[i]));
        ok = std::fwrite(bytes.data(), 1, 2 * count, out) == 2 * count;
    }
    AswfExit(handle);
    // Closing flushes what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "aswf-render: %s: write failed\n", outPath);
        // A partial file would hold fewer samples than its header announces, so it is removed.
        std::remove(outPath);
        return 4;
    }
    return 0;
}
