// Option values in the units people think in, turned into the numbers the
// library takes. Each parser throws ToolError(kExitUsage) with a message that
// names the option and shows what would have been accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/settings_table.h"

namespace aswf_render {

// A finite decimal number, optionally signed with '+', nothing else.
std::optional<double> ParseNumber(std::string_view text);

// "1.25", "1.25x", "125%" (the ratio itself) or "+25%" / "-20%" (a change).
// Must come out positive.
double ParseRatio(std::string_view option, std::string_view text);

// "-3", "+2.5", "-3st": semitones, as a number (not yet a ratio).
double ParseSemitones(std::string_view option, std::string_view text);

// "-50", "+25", "25c": cents, as a number.
double ParseCents(std::string_view option, std::string_view text);

// "0.5" (a ratio, >= 0) or "-3dB" / "+6 dB" (decibels).
double ParseGain(std::string_view option, std::string_view text);

// "440", "440Hz", "14k", "14kHz": a non-negative frequency in Hz.
double ParseFrequency(std::string_view option, std::string_view text);

// "20", "20deg": degrees within the phase limit's range, (0, 180].
double ParseDegrees(std::string_view option, std::string_view text);

// A time in the input's time base: seconds ("1.5", "1.5s", "250ms", "1:30",
// "1:02:03.5") or frames ("44100f"). Frames are resolved once the file's rate is known.
struct TimeSpec {
    double seconds = 0.0;
    long long frames = 0;
    bool inFrames = false;
};
TimeSpec ParseTime(std::string_view option, std::string_view text);
long long TimeToFrames(const TimeSpec& time, int sampleRate);

struct Band {
    double lowHz = 0.0;
    double highHz = 0.0;
};
// "LO:HI" with two frequencies, LO < HI.
Band ParseBand(std::string_view option, std::string_view text);

// Gains of the library's channel matrix: left out = ll*L + rl*R,
// right out = lr*L + rr*R.
struct Mix {
    double ll = kDefaultMatrix[0], lr = kDefaultMatrix[1], rl = kDefaultMatrix[2],
           rr = kDefaultMatrix[3];
    std::string name;  // the preset's name, or the four numbers as given
};
// "swap", "mono", "left", "right", "stereo" or "LL,LR,RL,RR".
Mix ParseMix(std::string_view option, std::string_view text);
Mix MonoMix();

struct EqBand {
    double frequencyHz = 0.0;
    double gainDb = 0.0;
    double q = 1.0;        // the library's Q, when octaves is 0
    double octaves = 0.0;  // a bandwidth in octaves, when above 0
};
// "F:GAIN[:Q]" or "F:GAIN:BWoct" (one band) or a preset name (several
// bands), in any case.
std::vector<EqBand> ParseEq(std::string_view option, std::string_view text);

// The presets --eq takes by name, in the order the help lists them (the
// settings table's). Q is the library's own: a band is about an octave
// wide at half its gain in dB for Q 8, two octaves for Q 4.
struct EqPreset {
    std::string_view name;
    std::vector<EqBand> bands;
};
std::vector<EqPreset> EqPresets();
// Their names, as the help and the messages list them: "bass, treble, ...".
std::string EqPresetNames();

// The library's Q for a band at a sample rate. A bandwidth in octaves is
// that between the frequencies of half the gain in dB, as for the usual
// peaking-filter formulas; the library's Q depends on the gain as theirs
// does not, so the conversion takes the gain too.
double LibraryQ(const EqBand& band, int sampleRate);

// Lower case, for names given in any case.
std::string Lower(std::string_view text);

// "8" or "16"; "1" or "2"; a positive count.
int ParseChoice(std::string_view option, std::string_view text, std::initializer_list<int> allowed);
int ParseCount(std::string_view option, std::string_view text);

}  // namespace aswf_render
