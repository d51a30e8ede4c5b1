// Material for judging a time stretch by ear's proxies, and the measures
// taken on what comes out: drum-like hits whose attacks must stay single,
// sharp and on time, a held tone, a sweep and a music-like mix. Shared by
// the stretch stage's tests and bench/quality_stretch.cpp, so that both
// judge by the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aswf::test {

// A generated file: interleaved stereo samples within +-1, and where its
// hits begin.
struct Material {
    std::string name;
    int32_t sampleRate = 44100;
    std::vector<double> samples;
    std::vector<int64_t> hitFrames;
    double spacingSeconds = 0.0;  // between hits; 0 for material without hits
};

// Sparse drum-like hits: a kick, a snare with a second stroke 40 ms after
// its attack, a tom, and a snare whose body flares up again 62 ms after it,
// in turn, at levels -6, -1.5, 0 and +1.5 dB about a peak of about 0.5,
// spaced by spacingSeconds plus 0 .. 37 ms (so that the hits fall at every
// phase of a block grid), over a faint noise floor that runs to the end.
// Half the hits have a second attack of their own.
Material DrumHits(int32_t sampleRate, double spacingSeconds, int32_t hits);
// A 440 Hz tone with three harmonics, steady after a 10 ms fade-in.
Material HeldTone(int32_t sampleRate, double seconds);
// A logarithmic sweep from 100 Hz to 8 kHz.
Material Sweep(int32_t sampleRate, double seconds);
constexpr double kSweepLowHz = 100.0;
constexpr double kSweepHighHz = 8000.0;
// A melody and a bass line of decaying notes with a drum kit at 120 bpm
// (kick, snare, hi-hat), over quiet noise; its hits are the kick's and
// the snare's.
Material MusicMix(int32_t sampleRate, double seconds);

// (left + right) / 2 of interleaved stereo samples.
std::vector<double> MonoOf(const std::vector<double>& stereo);

// What one hit looks like in a signal, found near where it is expected.
struct HitShape {
    bool found = false;
    double onsetSeconds = 0.0;  // where the 1 ms level first reaches 10 % of the hit's peak
    double riseMs = 0.0;        // from 10 % to 90 % of that peak
    double preDb =
        0.0;  // mean power of the 30 ms before the onset (less 1 ms) to that of the 30 after
    bool secondAttack = false;  // a later rise of 6 dB from one 10 ms to the next, above -20 dB
};

// The hit expected at expectedSeconds, looked for within windowSeconds of
// it; a second attack is looked for up to laterSeconds after the onset.
HitShape MeasureHit(const std::vector<double>& mono, int32_t sampleRate, double expectedSeconds,
                    double windowSeconds, double laterSeconds);

// The figures of a render of hit material at tempo (speed x pitch),
// each the worst over its hits, next to the input's own.
struct HitFigures {
    int32_t hits = 0;
    int32_t missing = 0;           // hits not found in the render
    double worstPreDb = -1e9;      // the largest
    double worstRiseExcessMs = 0;  // the largest rise time beyond the input's own for that hit
    double worstTimingMs = 0;      // the largest |render onset - input onset / tempo|
    double secondShare = 0;        // of the hits, those with a second attack
    double inputWorstPreDb = -1e9;
    double inputSecondShare = 0;
};
HitFigures MeasureHits(const Material& input, const std::vector<double>& renderMono, double tempo);

// Milliseconds from the end of the expected length, frames / tempo, to
// the end of the sound (the last sample of the render above `floor`).
double LengthErrorMs(const std::vector<double>& renderMono, int32_t sampleRate, int64_t frames,
                     double tempo, double floor);

// The frequency near nominalHz of a steady tone, from the advance of its
// phase between two windows around the middle of the signal.
double ToneHz(const std::vector<double>& mono, int32_t sampleRate, double nominalHz);

// Energy more than a band away from the sweep's expected frequency
// (pitch x its frequency at output time x tempo), relative to all energy,
// in dB, over the render's frames that lie within the sweep.
double SweepOffFrequencyDb(const std::vector<double>& renderMono, int32_t sampleRate,
                           double sweepSeconds, double tempo, double pitch);

// Interleaved stereo samples of a WAVE file written by another program
// (integer PCM of 8 to 32 bits or float, mono or stereo); empty when it
// cannot be read. *sampleRate receives its rate.
std::vector<double> ReadWavStereo(const std::string& path, int32_t* sampleRate);

}  // namespace aswf::test
