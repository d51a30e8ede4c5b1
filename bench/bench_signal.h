// The benchmark programme: a deterministic, music-like stereo signal (a
// melody and a bass line of decaying harmonic notes over quiet noise), so
// that the alignment search meets the kind of waveform it is tuned for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aswf::bench {

constexpr int32_t kBenchRate = 44100;
constexpr int32_t kBenchSeconds = 60;

// Interleaved left/right samples within +-1.
std::vector<double> MusicLikeSignal(int32_t sampleRate, int32_t frames);

// Writes the 60-second 44.1 kHz stereo 16-bit programme to path.
bool WriteBenchWav(const std::string& path);

}  // namespace aswf::bench
