// Test fixtures: WAVE files assembled chunk by chunk, signals, and scratch
// files that clean up after themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aswf::test {

struct WavFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    int32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
};

// Builds a RIFF/WAVE byte image one chunk at a time, so that tests can put
// odd, oversized or misplaced chunks where they like.
class WavImage {
public:
    WavImage();
    WavImage& Chunk(const char id[4], const std::vector<uint8_t>& body);
    // A chunk header whose size field says anything, followed by body.
    WavImage& RawChunk(const char id[4], uint32_t declaredSize, const std::vector<uint8_t>& body);
    WavImage& Fmt(const WavFormat& format, uint16_t extraBytes = 0);
    WavImage& Data(const std::vector<uint8_t>& samples);
    std::vector<uint8_t> Bytes() const;

private:
    std::vector<uint8_t> bytes_;
};

// Encodes interleaved samples at full scale ±1.0 in the given coding
// (rounded to nearest for integer codings).
std::vector<uint8_t> EncodeSamples(const WavFormat& format, const std::vector<double>& samples);

// A complete file of the given format and interleaved samples.
std::vector<uint8_t> MakeWav(const WavFormat& format, const std::vector<double>& samples);

// Interleaved 16-bit codes as a canonical file.
std::vector<uint8_t> MakeWav16(int32_t sampleRate, uint16_t channels,
                               const std::vector<int16_t>& codes);

// Interleaved signals: a sine per channel (mono uses the first).
std::vector<double> Sine(int32_t sampleRate, int32_t frames, uint16_t channels, double hzLeft,
                         double hzRight, double amplitude);
// Uniform noise in [-amplitude, amplitude] from a fixed seed.
std::vector<double> Noise(int32_t frames, uint16_t channels, double amplitude, uint32_t seed);
std::vector<int16_t> NoiseCodes16(int32_t frames, uint16_t channels, uint32_t seed);
// Stereo: a 300 Hz centre part over a side part in each channel (470 and
// 1130 Hz) and a little noise, what the vocal stages take apart.
std::vector<double> CentredMix(int32_t sampleRate, int32_t frames);

// A scratch directory removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const;
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::string dir_;
};

}  // namespace aswf::test
