// The key change's quality measures (bench/quality_pitch.cpp, and the
// pitch stage's quality floors in tests/pitch/): the test signals, made in
// code, the figures taken from a rendered output, an ideal resampler to
// stand behind the library's stretch as the reference, and float WAVE
// files to hand the signals to other programs and read theirs back. Every
// figure is a ratio in dB; the definitions are in bench/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aswf::test {

constexpr int32_t kQualityRate = 44100;

// A logarithmic sine sweep from f0 to f1 Hz over its duration.
struct Sweep {
    double f0Hz = 20.0;
    double f1Hz = 20000.0;
    double seconds = 20.0;
    double amplitude = 0.5;
    double HzAt(double t) const;
};

// One channel of each test signal at kQualityRate; the renders are stereo
// with both channels equal.
std::vector<double> MakeSweep(const Sweep& sweep);
std::vector<double> MakeTone(double hz, double seconds, double amplitude);
// Decaying harmonic notes with slightly stretched partials, none above
// bandEdgeHz: a piano-like signal that is low-passed by construction.
std::vector<double> MakePiano(double seconds, double bandEdgeHz);
// Sparse hits (a noise burst over a falling low thump, each from silence);
// onsets receives their first frames.
std::vector<double> MakeDrums(double seconds, std::vector<int64_t>* onsets);

// The ratio of output time to input time that maps the sweep: 1 when the
// tempo is kept, the pitch ratio when the speed is 1.
struct SweepRender {
    const Sweep* sweep;
    double ratio;      // every frequency is multiplied by it
    double timeScale;  // input seconds per output second
};

// Energy away from the sweep's expected frequency over the energy of the
// output, while the shifted sweep lies within the filter's passband.
double SpuriousDb(const std::vector<double>& out, const SweepRender& render);
// While the shifted sweep lies above half the sample rate: the energy at
// the frequencies its images would fold to (the sample rate less the
// shifted frequency), over the input's energy. NaN when it never gets
// there.
double FoldBackDb(const std::vector<double>& out, const SweepRender& render);
// Long-term energy above the shifted band edge over the whole energy.
double AboveEdgeDb(const std::vector<double>& out, double edgeHz);

struct ToneFigures {
    double cents;    // measured frequency against the expected one
    double levelDb;  // RMS against the input's
};
ToneFigures MeasureTone(const std::vector<double>& out, double expectedHz, double inputAmplitude);

// Energy in the 30 ms before each hit over that in the 30 ms from it,
// summed over the hits, after the output's overall delay is found.
double PreEchoDb(const std::vector<double>& out, const std::vector<double>& in,
                 const std::vector<int64_t>& onsets);

// y(x) = sum over n of s[n] h(x * ratio - n), where in[i] is s[origin + i]
// and s is 0 beyond it: a Kaiser windowed sinc of +-400 max(1, ratio)
// frames and 150 dB, cut off at min(1, 1 / ratio) of half the sample rate,
// evaluated directly at every instant.
std::vector<double> IdealResample(const std::vector<double>& in, int64_t origin, double ratio,
                                  int64_t outFrames);

// 32-bit float stereo with both channels equal.
bool WriteFloatWav(const std::string& path, const std::vector<double>& mono);
// The left channel of integer PCM or float WAVE, WAVE_FORMAT_EXTENSIBLE too.
bool ReadWavLeft(const std::string& path, std::vector<double>* left);

}  // namespace aswf::test
