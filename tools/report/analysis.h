// What the report measures in a file, and the comparisons of input and
// output that its panels show. Everything works from one pass over each
// file, in blocks.
#pragma once

#include <string>
#include <vector>

#include "cli/chain.h"
#include "report/wav_reader.h"

namespace aswf_report {

// Long-term spectra, averaged over Hann-windowed frames, per bin 0..size/2,
// scaled so that a sinusoid of amplitude A reads A^2 at its peak.
struct Spectra {
    int sampleRate = 0;
    size_t fftSize = 0;
    int frames = 0;
    std::vector<double> power;  // (|L|^2 + |R|^2) / 2
    std::vector<double> mid;    // |(L + R) / 2|^2
    std::vector<double> side;   // |(L - R) / 2|^2
    std::vector<double> cross;  // Re(L conj R): what is common to both channels
};

// The rows of a spectrogram, on a log-frequency axis from 40 Hz to 16 kHz
// (or half the sample rate, when lower).
inline constexpr int kSpectrogramRows = 120;
// The lower edge of row (0 at the bottom); row kSpectrogramRows is the top.
double SpectrogramEdgeHz(int row, int sampleRate);

struct FileAnalysis {
    WavInfo info;
    long long frames = 0;  // analysed
    Spectra spectra;
    // The centre, |(L + R) / 2|^2 in dB, in each spectrum frame (frame by
    // frame, kSpectrogramRows rows each, from the bottom): the view in
    // which the vocal stage shows. The frames lie spectrogramHop apart,
    // the first centred spectrogramFirst frames into the stretch analysed.
    std::vector<float> centreSpectrogram;
    double spectrogramHop = 0.0, spectrogramFirst = 0.0;
    std::vector<float> low, high;  // waveform overview, both channels, per column
    std::vector<float> envelope;   // RMS per 10 ms
    double envelopeSeconds = 0.01;
    double peak = 0.0;
    double rms = 0.0;
};

// Frames start..start+count of path (count < 0: to the end). The overview
// has `columns` columns of framesPerColumn frames each.
bool AnalyseFile(const std::string& path, long long start, long long count, int columns,
                 double framesPerColumn, FileAnalysis& result, std::string& error);

// The input at path as the library renders it through the stages of chain
// before the stretch (the vocal stage and the matrix), at speed 1 and
// pitch 1, frames start..start+count, analysed as AnalyseFile does: the
// signal that the output's key and tempo were changed from.
bool AnalyseReference(const std::string& path, const aswf_render::ChainSettings& chain,
                      long long start, long long count, int columns, double framesPerColumn,
                      FileAnalysis& result, std::string& error);

// The size of the spectra's frames at a sample rate: about 0.19 s.
size_t SpectrumSize(int sampleRate);

// Power at a frequency, interpolated between bins.
double PowerAt(const std::vector<double>& bins, const Spectra& s, double hz);
// Mean power over hz*2^(-octaves/2)..hz*2^(octaves/2).
double BandPower(const std::vector<double>& bins, const Spectra& s, double lowHz, double highHz);

struct Measured {
    double value = 0.0;
    bool ok = false;
    std::string why;        // when not ok
    double resolution = 0;  // what the figure can be trusted to, in its unit
    std::string how;        // how it was measured, in words
};

// The pitch shift, in semitones, that best lays the input's spectrum over
// the output's on a log-frequency axis; within +-25 semitones. Where one
// component dominates both spectra (a steady tone), the ratio of its two
// frequencies, each placed between bins from the shape of the window's
// main lobe, refines it to a small part of a cent.
Measured MeasureKeyShift(const Spectra& in, const Spectra& out);

// The frequency of the component at the strongest bin of power within
// lowHz..highHz, placed between bins from the three around it; its share
// of the power in the whole spectrum goes to share. 0 when there is none.
double PeakFrequency(const Spectra& s, double lowHz, double highHz, double& share);

// The tempo ratio r that best matches the output's envelope at t with the
// input's at r * t; searched within a factor 1.6 of `near`.
Measured MeasureTempoRatio(const FileAnalysis& in, const FileAnalysis& out, double near);

struct ThirdOctave {
    double centreHz, lowHz, highHz;
    // Summed power; the cross terms only over the bins where the channels
    // are more alike than opposed, the part in phase in both.
    double midIn, midOut, sideIn, sideOut, crossIn, crossOut;
};
std::vector<ThirdOctave> ThirdOctaveBands(const Spectra& in, const Spectra& out);

// Impulse response of the library's equaliser with these bands, through a
// handle of its own on a generated impulse file; the magnitude per bin of
// a transform of `size` frames at `sampleRate`.
struct EqBandSetting {
    double frequencyHz = 0.0, gainDb = 0.0, q = 1.0;
};
bool RenderEqResponse(int sampleRate, const std::vector<EqBandSetting>& bands,
                      std::vector<double>& magnitude, size_t& size, std::string& error);

double Db(double ratio);       // 20 log10, floored at -200
double PowerDb(double power);  // 10 log10, floored at -200

}  // namespace aswf_report
