/*
 * Turns the chain's collected option words into a ChainSettings and sets a library handle from it.
 * A host offers the table from ChainOptions to its command-line reader, passes the resulting
 * RawOptions to ParseChainSettings, and hands the settings to ApplyChain. Between the two,
 * StretchRendersSilence and OutputFrames answer questions that need the input's sample rate or
 * length, neither of which is known while parsing. Nothing is remembered between calls: settings,
 * notes and handle all belong to the caller.
 */
#include "cli/chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "cli/text.h"
#include "help/chain_help.h"

namespace aswf_render {

namespace {

// --pitch and --key share the slot "semitones", so they replace each other and the later one
// counts. --cents and --frequency have slots of their own, so they combine with the key instead.
constexpr OptionEntry kChainOptions[] = {
    {"--tempo", nullptr, true, "tempo"},
    {"--pitch", "--semitones", true, "semitones"},
    {"--key", nullptr, true, "semitones"},
    {"--cents", nullptr, true, "cents"},
    {"--frequency", nullptr, true, "frequency"},
    {"--vocal", nullptr, true, "vocal"},
    {"--band", nullptr, true, "band"},
    {"--phase-limit", nullptr, true, "phase-limit"},
    {"--mix", nullptr, true, "mix"},
    {"--eq", nullptr, true, "eq"},
    {"--volume", nullptr, true, "volume"},
    {"--quality", nullptr, true, "quality"},
    {"--formant", nullptr, true, "formant"},
};

std::string Words(double times) {
    static const char* const kNames[] = {
        "",         "",        "two",     "three",     "four",     "five",     "six",
        "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
        "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
    if (times == std::floor(times) && times >= 2.0 && times <= 20.0) {
        return kNames[static_cast<int>(times)];
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", times);
    return text;
}

// A tempo far from 1 is often a percentage written without its sign.
std::optional<std::string> TempoNote(const std::string& text, double tempo) {
    // Without a percent sign or an x the number may have been meant as a percentage: "10" gives a
    // ratio of 10, so the note offers +10%. Above 100 that reading is not offered.
    const bool bare = text.find_first_of("%xX") == std::string::npos;
    if (tempo > 4.0) {
        return "--tempo " + text + " renders " + Words(tempo) + " times faster" +
               (bare && tempo <= 100.0 ? "; for +" + text + "% write +" + text + "%"
                                       : std::string());
    }
    // The slowdown is the inverse of the tempo: 0.125 is reported as "eight times slower". Exactly
    // 0.25 and exactly 4 give no note.
    if (tempo < 0.25) {
        return "--tempo " + text + " renders " + Words(1.0 / tempo) +
               " times slower: the output lasts " + Words(1.0 / tempo) + " times as long";
    }
    return std::nullopt;
}

}  // namespace

std::span<const OptionEntry> ChainOptions() { return kChainOptions; }

const char* QualityName(int quality) { return quality == ASWF_QUALITY_EXACT ? "exact" : "high"; }

std::string_view FormantName(int formant) {
    return formant >= 0 && static_cast<size_t>(formant) < kFormantChoices.size()
               ? kFormantChoices[static_cast<size_t>(formant)]
               : std::string_view("?");
}

// Both ends are accepted; a NaN fails the comparisons and is refused.
bool PitchInRange(double ratio) { return ratio >= kPitchMin && ratio <= kPitchMax; }

std::string PitchRange() {
    return Format("%g", kPitchMin) + " to " + Format("%g", kPitchMax) + ", that is " +
           Format("%+g", 12.0 * std::log2(kPitchMin)) + " to " +
           Format("%+g", 12.0 * std::log2(kPitchMax)) + " semitones";
}

// An option not given keeps its default from ChainSettings, apart from the pitch, which is
// computed each time. Notes are appended to what the caller already has. The first bad value
// throws, so no partial settings are returned.
ChainSettings ParseChainSettings(const RawOptions& raw, std::vector<std::string>& notes) {
    ChainSettings s;
    if (raw.Has("tempo")) {
        s.tempo = ParseRatio("--tempo", raw.Value("tempo"));
        if (auto note = TempoNote(raw.Value("tempo"), s.tempo)) notes.push_back(*note);
    }
    // Semitones and cents add; a frequency ratio multiplies.
    double semitones = 0.0;
    // The name as written goes to the parser, since --pitch, --semitones and --key all end up in
    // this slot.
    if (raw.Has("semitones"))
        semitones = ParseSemitones(raw.spelled.at("semitones"), raw.Value("semitones"));
    if (raw.Has("cents")) semitones += ParseCents("--cents", raw.Value("cents")) / 100.0;
    // Twelve semitones double the ratio, and no key option gives 2^0 = 1. For example, --key 12
    // with --frequency 1.5 gives 2 * 1.5 = 3.
    s.pitch = std::exp2(semitones / 12.0);
    if (raw.Has("frequency")) s.pitch *= ParseRatio("--frequency", raw.Value("frequency"));
    // The range applies to the combined ratio, so this has to follow the last factor.
    Check(PitchInRange(s.pitch), "pitch out of range: ratio " + RatioWithSemitones(s.pitch) +
                                     "; the library shifts by ratios from " + PitchRange());

    if (raw.Has("vocal")) {
        const std::string mode = Lower(raw.Value("vocal"));
        if (mode == "cancel") {
            s.vocalMode = 1;
        } else if (mode == "extract") {
            s.vocalMode = 2;
        } else {
            Check(mode == "off", "--vocal: cannot use '" + raw.Value("vocal") +
                                     "': expected cancel, extract or off");
        }
    }
    // This must come after the mode is read: --vocal off leaves it 0, so a band is refused there
    // just as when --vocal is absent.
    Check(s.vocalMode != 0 || (!raw.Has("band") && !raw.Has("phase-limit")),
          "--band and --phase-limit only apply with --vocal cancel or --vocal extract");
    if (raw.Has("band")) {
        const Band band = ParseBand("--band", raw.Value("band"));
        s.vocalLowHz = band.lowHz;
        s.vocalHighHz = band.highHz;
    }
    if (raw.Has("phase-limit")) {
        s.phaseLimitRadians =
            ParseDegrees("--phase-limit", raw.Value("phase-limit")) * std::numbers::pi / 180.0;
    }

    if (raw.Has("mix")) s.mix = ParseMix("--mix", raw.Value("mix"));
    for (const std::string& text : raw.eq) {
        const std::vector<EqBand> bands = ParseEq("--eq", text);
        s.eq.insert(s.eq.end(), bands.begin(), bands.end());
    }
    // The limit is on the sum over every --eq given, hence the check after the loop.
    Check(s.eq.size() <= static_cast<size_t>(kEqBands), "--eq: " + std::to_string(s.eq.size()) +
                                                            " bands given, the equaliser has " +
                                                            std::to_string(kEqBands));

    if (raw.Has("volume")) s.volume = ParseGain("--volume", raw.Value("volume"));
    if (raw.Has("quality")) {
        const std::string quality = Lower(raw.Value("quality"));
        Check(quality == "high" || quality == "exact",
              "--quality: cannot use '" + raw.Value("quality") + "': expected high or exact");
        s.quality = quality == "exact" ? ASWF_QUALITY_EXACT : ASWF_QUALITY_HIGH;
    }
    if (raw.Has("formant")) {
        // The table lists the names in the order of the library's modes.
        const std::string name = Lower(raw.Value("formant"));
        const auto* found = std::find(kFormantChoices.begin(), kFormantChoices.end(), name);
        // Joins the choices for the message: two read "a or b", three "a, b or c".
        std::string names;
        for (size_t i = 0; i < kFormantChoices.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == kFormantChoices.size() ? " or " : ", ");
            names += kFormantChoices[i];
        }
        Check(found != kFormantChoices.end(),
              "--formant: cannot use '" + raw.Value("formant") + "': expected " + names);
        // The position in the table is the mode number itself, so reordering kFormantChoices would
        // change what is sent to the library.
        s.formant = static_cast<int>(found - kFormantChoices.begin());
        // Reads the final quality, so --quality has to be parsed before --formant. The mode is
        // kept even when the note is given.
        if (s.formant != ASWF_FORMANT_MOVE && s.quality == ASWF_QUALITY_EXACT) {
            notes.push_back("--formant " + name +
                            " has no effect with --quality exact: the exact engine moves the "
                            "formants with the key");
        }
    }
    return s;
}

bool StretchRendersSilence(const ChainSettings& s, int sampleRate) {
    // The library's own product, in its order, so that the rounding agrees.
    const double blockFrames = (0.04 * static_cast<double>(sampleRate)) * s.pitch;
    // At 20 Hz and pitch 1 a block is 0.04 * 20 = 0.8 frames, so any tempo but 1 is silent; at
    // pitch 2 it is 1.6 and renders. Equal tempo and pitch make the speed 1, which skips the
    // stretch.
    return LibrarySpeed(s) != 1.0 && !(blockFrames >= 1.0);
}

// The wording holds only for settings for which StretchRendersSilence is true, so ask that first.
std::string SilentStretchRefusal(const ChainSettings& s, int sampleRate) {
    return "at " + std::to_string(sampleRate) + " Hz and pitch ratio " + Format("%g", s.pitch) +
           " the output would be silence: a tempo other than the pitch ratio needs the "
           "library's time stretch, whose 40 ms blocks hold no frame below 25 Hz times the "
           "pitch ratio (here " +
           Format("%g", static_cast<double>(sampleRate) * s.pitch) +
           " Hz); keep --tempo at the pitch ratio, " + Format("%g", s.pitch) +
           ", or resample the file to a higher rate";
}

double OutputFrames(long long sourceFrames, double tempo) {
    const double exact = static_cast<double>(sourceFrames) / tempo;
    // A quotient a rounding step above a whole number is that number.
    const double nearest = std::round(exact);
    // The tolerance grows with the count but never drops below 1e-9. 100 frames at tempo 3 give
    // 33.33 and round up to 34, while 42000.00000000001 stays 42000 instead of gaining a frame.
    if (std::abs(exact - nearest) <= 1e-9 * std::max(1.0, nearest)) return nearest;
    return std::ceil(exact);
}

int32_t ApplyChain(AswfHandle handle, const ChainSettings& s, const std::optional<Mix>& mix,
                   int sampleRate) {
    AswfSetQuality(handle, s.quality);
    AswfSetFormant(handle, s.formant);
    const int32_t pitched = AswfSetPitch(handle, s.pitch);
    // At tempo 1 and pitch 2 the speed is 0.5, which cancels the doubling that the pitch brings.
    AswfSetSpeed(handle, LibrarySpeed(s));
    AswfSetVcut(handle, s.vocalMode, s.vocalLowHz, s.vocalHighHz, s.phaseLimitRadians);
    // The matrix comes from the argument alone; s.mix is not consulted, so a caller wanting it
    // must pass it.
    const Mix matrix = mix.value_or(Mix{});
    AswfSetCh(handle, matrix.ll, matrix.lr, matrix.rl, matrix.rr);
    // Unused bands keep gain 0 and a harmless Q: the library skips them.
    double frequencies[kEqBands], gains[kEqBands] = {}, qs[kEqBands];
    for (int i = 0; i < kEqBands; ++i) {
        frequencies[i] = 1000.0;
        qs[i] = 1.0;
    }
    // The second bound protects the fixed arrays when the settings did not come through
    // ParseChainSettings.
    for (size_t i = 0; i < s.eq.size() && i < static_cast<size_t>(kEqBands); ++i) {
        frequencies[i] = s.eq[i].frequencyHz;
        gains[i] = s.eq[i].gainDb;
        // Q depends on the sample rate, so settings reused for an input at another rate must be
        // applied again.
        qs[i] = LibraryQ(s.eq[i], sampleRate);
    }
    // All kEqBands entries are passed even when the equaliser is off, with gain 0 in those not
    // used.
    AswfSetEQPrm(handle, s.eq.empty() ? 0 : 1, frequencies, gains, qs);
    AswfSetVolume(handle, s.volume);
    return pitched;
}

std::string ChainHelp() { return kChainHelpText; }

}  // namespace aswf_render
