// The settings of the library's chain as every host takes them: the same
// option names, units, presets and help text in the renderer and the
// player, and one way of handing them to a library handle.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aswf.h"
#include "cli/command_line.h"
#include "cli/settings_table.h"
#include "cli/units.h"

namespace aswf_render {

// The defaults, ranges and presets come from the generated settings table
// (settings/settings.json), which the Python and JavaScript hosts share.
struct ChainSettings {
    // Rendered tempo over the file's: duration divides by it.
    double tempo = kDefaultSpeed * kDefaultPitch;
    double pitch = kDefaultPitch;  // ratio of the rendered pitch over the file's
    int vocalMode = 0;             // the library's modes: 0 off, 1 cancel, 2 extract
    double vocalLowHz = kDefaultBand[0];
    double vocalHighHz = kDefaultBand[1];
    double phaseLimitRadians = kDefaultPhaseLimit;
    std::optional<Mix> mix;
    std::vector<EqBand> eq;  // empty: the equaliser stays off
    double volume = kDefaultVolume;
    // The hosts render with the high-quality engine unless asked for the
    // exact one; the library itself defaults to exact for C hosts.
    int quality = ASWF_QUALITY_HIGH;
    // AswfSetFormant's mode: the high engine's, stored by the exact one.
    int formant = ASWF_DEFAULT_FORMANT;
};

// --tempo, --pitch (--semitones), --cents, --frequency, --vocal, --band,
// --phase-limit, --mix, --eq, --volume, --quality, --formant.
std::span<const OptionEntry> ChainOptions();

// The chain's settings among the options collected; what an unusual value
// means goes to notes. Throws ToolError(kExitUsage) for a value out of
// range, the key change in all included.
ChainSettings ParseChainSettings(const RawOptions& raw, std::vector<std::string>& notes);

// The help page's sections on these options.
std::string ChainHelp();

// "high" or "exact".
const char* QualityName(int quality);

// "move" or "keep": the settings table's name of a formant mode.
std::string_view FormantName(int formant);

// Whether the library takes a pitch ratio, and its range in words: "0.25
// to 4, that is -24 to +24 semitones".
bool PitchInRange(double ratio);
std::string PitchRange();

// The library's speed for a rendered tempo at a key: rendered tempo is
// speed times pitch, so this keeps the tempo asked for at any key.
inline double LibrarySpeed(const ChainSettings& s) { return s.tempo / s.pitch; }

// The library's time stretch, which every speed but 1 runs, cuts blocks of
// trunc(0.04 * sampleRate * pitch) frames: where that is 0 (a sample rate
// times pitch ratio under 25 Hz) it renders nothing but silence. Whether
// these settings do so at this rate.
bool StretchRendersSilence(const ChainSettings& s, int sampleRate);

// The refusal of such settings in words, after the input's name: what a
// host says before any work rather than render silence.
std::string SilentStretchRefusal(const ChainSettings& s, int sampleRate);

// Output frames for sourceFrames of input at a tempo: the duration divides
// by the tempo, rounded up to a whole frame. A whole number, as a double:
// for extreme tempos it is far beyond any integer type.
double OutputFrames(long long sourceFrames, double tempo);

// Sets every stage of the handle to s, on a fresh handle or over earlier
// settings: the engine first (a change of engine resets the handle), the
// matrix given (nullopt: the identity) in place of s.mix, the equaliser's
// bandwidths in octaves as Qs at sampleRate. Returns AswfSetPitch's result;
// the other settings are set whatever it is.
int32_t ApplyChain(AswfHandle handle, const ChainSettings& s, const std::optional<Mix>& mix,
                   int sampleRate);

}  // namespace aswf_render
