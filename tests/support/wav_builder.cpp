/*
 * Builds WAVE files in memory for tests, generates the signals that fill them, and puts bytes on
 * disk in a scratch directory. Samples as doubles go through EncodeSamples to become little-endian
 * bytes, which a WavImage wraps in chunks appended in call order. The RIFF size is only known at
 * the end, so Bytes() fills it in on a copy. The noise generators take a seed, so a test can
 * repeat its input.
 */
#include "wav_builder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace aswf::test {
namespace {

// Only the low 16 bits are written, low byte first, so a negative code cast to uint32_t comes out
// as two's complement: -2 becomes FE FF.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

// Clamps while the value is still a double, because converting one beyond int64_t's range is
// undefined. Halves round away from zero: 0.5 * 32767 = 16383.5 gives 16384.
int64_t RoundScaled(double x, double scale, int64_t lo, int64_t hi) {
    const double v = std::round(x * scale);
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
}

}  // namespace

WavImage::WavImage() {
    const char header[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    bytes_.assign(header, header + sizeof header);
}

// Neither compares declaredSize with the body nor pads an odd body, so the next chunk starts right
// after the last byte given.
WavImage& WavImage::RawChunk(const char id[4], uint32_t declaredSize,
                             const std::vector<uint8_t>& body) {
    bytes_.insert(bytes_.end(), id, id + 4);
    PutU32(bytes_, declaredSize);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
}

// The pad byte is not counted in the size field: a body of 3 bytes declares 3 and takes up 4.
WavImage& WavImage::Chunk(const char id[4], const std::vector<uint8_t>& body) {
    RawChunk(id, static_cast<uint32_t>(body.size()), body);
    if (body.size() % 2 != 0) bytes_.push_back(0);  // RIFF pad byte
    return *this;
}

WavImage& WavImage::Fmt(const WavFormat& format, uint16_t extraBytes) {
    std::vector<uint8_t> body;
    const uint32_t blockAlign = format.bitsPerSample / 8u * format.channels;
    PutU16(body, format.formatTag);
    PutU16(body, format.channels);
    PutU32(body, static_cast<uint32_t>(format.sampleRate));
    PutU32(body, static_cast<uint32_t>(format.sampleRate) * blockAlign);
    PutU16(body, blockAlign);
    PutU16(body, format.bitsPerSample);
    // The extension starts with its own 16-bit length, which does not count itself: extraBytes 24
    // writes 22, then 22 zeros, for a body of 40 bytes.
    if (extraBytes >= 2) {
        PutU16(body, static_cast<uint32_t>(extraBytes - 2));
        body.resize(body.size() + extraBytes - 2, 0);
    }
    return Chunk("fmt ", body);
}

WavImage& WavImage::Data(const std::vector<uint8_t>& samples) { return Chunk("data", samples); }

// The size field at byte 4 leaves out the first 8 bytes, so a bare 12-byte header says 4. The
// image itself stays unchanged, and more chunks can be added after a call.
std::vector<uint8_t> WavImage::Bytes() const {
    std::vector<uint8_t> out = bytes_;
    SetU32(out, 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

std::vector<uint8_t> EncodeSamples(const WavFormat& format, const std::vector<double>& samples) {
    std::vector<uint8_t> out;
    for (double x : samples) {
        // The format tag has to be tested before the width, since 32 bits can mean float or
        // integer. Float samples are not clamped, so values beyond 1.0 survive.
        if (format.formatTag == 3 && format.bitsPerSample == 32) {
            const auto f = static_cast<float>(x);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutU32(out, bits);
        } else if (format.formatTag == 3 && format.bitsPerSample == 64) {
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            PutU32(out, static_cast<uint32_t>(bits));
            PutU32(out, static_cast<uint32_t>(bits >> 32));
        } else if (format.bitsPerSample == 8) {
            // 8-bit codes are stored unsigned around 128: 0.0 gives 128, 1.0 gives 255 and -1.0
            // gives 1. Only samples below -1.0 can reach 0.
            out.push_back(static_cast<uint8_t>(RoundScaled(x, 127.0, -128, 127) + 128));
        } else if (format.bitsPerSample == 16) {
            PutU16(out, static_cast<uint32_t>(RoundScaled(x, 32767.0, -32768, 32767)));
        } else if (format.bitsPerSample == 24) {
            const auto v = static_cast<uint32_t>(RoundScaled(x, 8388607.0, -8388608, 8388607));
            out.push_back(static_cast<uint8_t>(v & 0xFF));
            out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
            out.push_back(static_cast<uint8_t>((v >> 16) & 0xFF));
        } else if (format.bitsPerSample == 32) {
            PutU32(out, static_cast<uint32_t>(RoundScaled(x, 2147483647.0, INT32_MIN, INT32_MAX)));
        } else {
            throw std::invalid_argument("no encoder for this coding");
        }
    }
    return out;
}

std::vector<uint8_t> MakeWav(const WavFormat& format, const std::vector<double>& samples) {
    return WavImage().Fmt(format).Data(EncodeSamples(format, samples)).Bytes();
}

// The codes bypass RoundScaled, so a test gets exactly the values it asked for, -32768 included.
std::vector<uint8_t> MakeWav16(int32_t sampleRate, uint16_t channels,
                               const std::vector<int16_t>& codes) {
    std::vector<uint8_t> data;
    for (int16_t c : codes) PutU16(data, static_cast<uint16_t>(c));
    return WavImage().Fmt({1, channels, sampleRate, 16}).Data(data).Bytes();
}

std::vector<double> Sine(int32_t sampleRate, int32_t frames, uint16_t channels, double hzLeft,
                         double hzRight, double amplitude) {
    std::vector<double> out;
    out.reserve(static_cast<size_t>(frames) * channels);
    const double twoPi = 6.283185307179586;
    for (int32_t i = 0; i < frames; ++i) {
        out.push_back(amplitude * std::sin(twoPi * hzLeft * i / sampleRate));
        if (channels == 2) out.push_back(amplitude * std::sin(twoPi * hzRight * i / sampleRate));
    }
    return out;
}

std::vector<double> Noise(int32_t frames, uint16_t channels, double amplitude, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> out(static_cast<size_t>(frames) * channels);
    for (double& x : out) x = dist(rng);
    return out;
}

// The parts peak at 0.3 + 0.2 + 0.05 = 0.55, so the mix stays clear of clipping. The centre is
// mono and indexed by frame, the other two are interleaved.
std::vector<double> CentredMix(int32_t sampleRate, int32_t frames) {
    const auto centre = Sine(sampleRate, frames, 1, 300.0, 300.0, 0.3);
    const auto sides = Sine(sampleRate, frames, 2, 470.0, 1130.0, 0.2);
    const auto noise = Noise(frames, 2, 0.05, 17);
    std::vector<double> mix(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
        mix[2 * i] = centre[i] + sides[2 * i] + noise[2 * i];
        mix[2 * i + 1] = centre[i] + sides[2 * i + 1] + noise[2 * i + 1];
    }
    return mix;
}

std::vector<int16_t> NoiseCodes16(int32_t frames, uint16_t channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (int16_t& c : out) c = static_cast<int16_t>(dist(rng));
    return out;
}

TempDir::TempDir() {
    namespace fs = std::filesystem;
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("aswf-test-" + std::to_string(seed()));
        // False means the directory already exists, so another name is tried. Taking only a
        // directory created here matters because the destructor deletes everything in it.
        if (fs::create_directory(candidate)) {
            dir_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::Path(const std::string& name) const { return dir_ + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = Path(name);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!file) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace aswf::test
