/*
 * Synthesises the benchmark's stereo programme sample by sample and stores it as a 16-bit WAVE
 * file. Melody and bass come from note tables indexed by frame number, and a fixed noise seed
 * makes repeated calls return the same samples.
 */
#include "bench_signal.h"

#include <cmath>
#include <fstream>
#include <random>

#include "wav_builder.h"

namespace aswf::bench {

std::vector<double> MusicLikeSignal(int32_t sampleRate, int32_t frames) {
    constexpr double kTwoPi = 6.283185307179586;
    // A minor pentatonic melody, eighth notes at 120 bpm, over a bass on the
    // beat.
    const double melody[] = {440.0,  523.25, 587.33, 659.25, 783.99, 880.0, 783.99, 659.25,
                             587.33, 523.25, 440.0,  392.0,  329.63, 392.0, 440.0,  523.25};
    const double bass[] = {110.0, 110.0, 146.83, 130.81, 98.0, 98.0, 130.81, 146.83};
    std::vector<double> out(2 * static_cast<size_t>(frames));
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const int32_t noteFrames = sampleRate / 4;
    for (int32_t i = 0; i < frames; ++i) {
        // At 44100 Hz a note lasts 11025 frames, so frame 22050 is note 2: melody 587.33 Hz over
        // bass entry 1, 110 Hz. sampleRate must be at least 4, or noteFrames is 0.
        const int32_t note = i / noteFrames;
        const double t = static_cast<double>(i % noteFrames) / sampleRate;
        const double tb = static_cast<double>(i % (2 * noteFrames)) / sampleRate;
        const double fm = melody[note % 16];
        const double fb = bass[(note / 2) % 8];
        double m = 0.0, b = 0.0;
        for (int h = 1; h <= 4; ++h) {
            m += std::sin(kTwoPi * fm * h * t) / h;
            b += std::sin(kTwoPi * fb * h * tb) / (h * h);
        }
        m *= 0.25 * std::exp(-6.0 * t);
        b *= 0.3 * std::exp(-2.0 * tb);
        // The harmonic sums peak below 0.53 and 0.43, so left stays under 0.6. Each channel draws
        // its own noise value, left first.
        out[2 * static_cast<size_t>(i)] = 0.7 * m + 0.5 * b + 0.01 * noise(rng);
        out[2 * static_cast<size_t>(i) + 1] = 0.4 * m + 0.6 * b + 0.01 * noise(rng);
    }
    return out;
}

bool WriteBenchWav(const std::string& path) {
    const test::WavFormat format{1, 2, kBenchRate, 16};
    const auto bytes =
        test::MakeWav(format, MusicLikeSignal(kBenchRate, kBenchRate * kBenchSeconds));
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace aswf::bench
