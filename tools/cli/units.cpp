/*
 * Parses option text into numbers, refusing anything malformed or out of range by throwing from
 * Bad. The parsers share one path: Trim the text, let StripSuffix take a unit off the end and
 * report which it was, hand the remainder to ParseNumber, then check the range and convert. Text
 * with several fields goes through Split first. Two conversions wait for a sample rate the option
 * text lacks: TimeToFrames for times and LibraryQ for bandwidths in octaves. The functions keep no
 * state between calls, and the presets are built afresh from the settings table.
 */
#include "cli/units.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "cli/exit_codes.h"

namespace aswf_render {

namespace {

std::string_view Trim(std::string_view text) {
    // The cast matters: isspace is undefined for a negative char, which bytes above 127 can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i]))) {
            return false;
        }
    }
    return true;
}

// Removes the first suffix of the list that text ends with; tells which.
int StripSuffix(std::string_view& text, std::initializer_list<std::string_view> suffixes) {
    // The list's order counts when one suffix ends another: the longer must come first. The text
    // is changed only on a match, and -1 means it had none.
    int index = 0;
    for (std::string_view suffix : suffixes) {
        if (EndsWithNoCase(text, suffix)) {
            text = Trim(text.substr(0, text.size() - suffix.size()));
            return index;
        }
        ++index;
    }
    return -1;
}

// A figure in a message: 180, 0.25.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Never returns, so callers may dereference their optional right after the test that calls it.
[[noreturn]] void Bad(std::string_view option, std::string_view text, std::string_view expected) {
    throw ToolError(kExitUsage, std::string(option) + ": cannot use '" + std::string(text) +
                                    "': expected " + std::string(expected));
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // On the last field at is npos and the count runs past the end, which substr clamps. Empty
        // fields are kept, so "1000:" gives two parts and the second fails as a number.
        parts.push_back(Trim(text.substr(start, at - start)));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::vector<EqPreset> EqPresets() {
    std::vector<EqPreset> presets;
    for (const EqPresetEntry& entry : kEqPresetTable) {
        EqPreset preset{entry.name, {}};
        for (const EqPresetBand& band : entry.bands) {
            // Octaves stays 0, which tells LibraryQ to use the table's Q as it is.
            preset.bands.push_back({band.frequencyHz, band.gainDb, band.q});
        }
        presets.push_back(std::move(preset));
    }
    return presets;
}

std::string EqPresetNames() {
    std::string names;
    for (const EqPresetEntry& entry : kEqPresetTable) {
        if (!names.empty()) names += ", ";
        names += entry.name;
    }
    return names;
}

std::optional<double> ParseNumber(std::string_view text) {
    text = Trim(text);
    // One sign at most: "+-20%" is a typo, not a change of -20%.
    if (!text.empty() && text.front() == '+') {
        // from_chars takes a leading '-' but no '+', so the plus is removed by hand.
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters such as the "m" of "250m" are refused by the end test; isfinite is there
    // because from_chars reads "inf" and "nan".
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double ParseRatio(std::string_view option, std::string_view text) {
    std::string_view body = Trim(text);
    double ratio = 0.0;
    if (StripSuffix(body, {"%"}) == 0) {
        const auto percent = ParseNumber(body);
        if (!percent)
            Bad(option, text, "a ratio such as 1.25, or a percentage such as +25% or 80%");
        // A sign makes the percentage a change from 1: "+25%" gives 1.25 and "-20%" gives 0.8,
        // while "80%" is 0.8 itself. ParseNumber works on its own view, so body still has the
        // sign.
        const bool isChange = !body.empty() && (body.front() == '+' || body.front() == '-');
        ratio = isChange ? 1.0 + *percent / 100.0 : *percent / 100.0;
    } else {
        StripSuffix(body, {"x"});
        const auto value = ParseNumber(body);
        if (!value) Bad(option, text, "a ratio such as 1.25, or a percentage such as +25% or 80%");
        ratio = *value;
    }
    // Reached by "0" and "-5", and by "-100%", which works out to 0.
    if (!(ratio > 0.0)) Bad(option, text, "a ratio above 0");
    return ratio;
}

double ParseSemitones(std::string_view option, std::string_view text) {
    std::string_view body = Trim(text);
    StripSuffix(body, {"semitones", "st"});
    const auto value = ParseNumber(body);
    if (!value || std::abs(*value) > 1000.0) Bad(option, text, "semitones such as -3 or +2.5");
    return *value;
}

double ParseCents(std::string_view option, std::string_view text) {
    std::string_view body = Trim(text);
    StripSuffix(body, {"cents", "c"});
    const auto value = ParseNumber(body);
    if (!value || std::abs(*value) > 100000.0) Bad(option, text, "cents such as -50 or +25");
    return *value;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

double ParseGain(std::string_view option, std::string_view text) {
    std::string_view body = Trim(text);
    if (StripSuffix(body, {"db"}) == 0) {
        const auto db = ParseNumber(body);
        // Only the top needs a limit, 200 dB being a ratio of 1e10; large cuts approach 0. -6 dB
        // gives about 0.501.
        if (!db || *db > 200.0) Bad(option, text, "decibels such as -3dB or +6dB");
        return std::pow(10.0, *db / 20.0);
    }
    const auto ratio = ParseNumber(body);
    if (!ratio || *ratio < 0.0)
        Bad(option, text, "a ratio of at least 0 such as 0.5, or decibels such as -3dB");
    return *ratio;
}

double ParseFrequency(std::string_view option, std::string_view text) {
    std::string_view body = Trim(text);
    // "khz" stands before "hz", or "14khz" would lose only "hz" and leave "14k", which is no
    // number.
    const int unit = StripSuffix(body, {"khz", "k", "hz"});
    const auto value = ParseNumber(body);
    if (!value || *value < 0.0) Bad(option, text, "a frequency such as 150, 150Hz or 14k");
    // Index 0 or 1 is a kilo suffix: "14k" gives 14000. Hz is 2 and a bare number -1, both taken
    // as they are.
    return unit <= 1 && unit >= 0 ? *value * 1000.0 : *value;
}

double ParseDegrees(std::string_view option, std::string_view text) {
    std::string_view body = Trim(text);
    StripSuffix(body, {"degrees", "deg", "\xC2\xB0"});
    const auto value = ParseNumber(body);
    if (!value || !(*value > kPhaseLimitDegAbove && *value <= kPhaseLimitDegMax)) {
        Bad(option, text,
            "an angle in degrees above " + Number(kPhaseLimitDegAbove) + " and at most " +
                Number(kPhaseLimitDegMax) + ", such as " + Number(kDefaultPhaseLimitDeg));
    }
    return *value;
}

TimeSpec ParseTime(std::string_view option, std::string_view text) {
    constexpr std::string_view kExpected =
        "seconds (1.5, 1.5s, 250ms, 1:30, 1:02:03) or frames with an f suffix (44100f)";
    std::string_view body = Trim(text);
    TimeSpec time;
    // Frames are read as an integer straight from from_chars, so "1.5f" stops at the point and is
    // refused, as is "+5f", whose plus from_chars does not take.
    if (StripSuffix(body, {"f"}) == 0) {
        long long frames = 0;
        const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), frames);
        if (body.empty() || error != std::errc{} || end != body.data() + body.size() ||
            frames < 0) {
            Bad(option, text, kExpected);
        }
        time.inFrames = true;
        time.frames = frames;
        return time;
    }
    if (body.find(':') != std::string_view::npos) {
        // [h:]m:ss: every field but the seconds whole, minutes and seconds
        // under 60 where a larger field precedes them.
        const auto parts = Split(body, ':');
        if (parts.size() > 3) Bad(option, text, kExpected);
        double total = 0.0;
        for (size_t i = 0; i < parts.size(); ++i) {
            const auto value = ParseNumber(parts[i]);
            const bool last = i + 1 == parts.size();
            // The 60 limit skips the first field, so "90:00" is 5400 seconds. Only the last may
            // have a fraction, and a unit, as in "1:30s", fails in ParseNumber.
            if (!value || *value < 0.0 || (!last && *value != std::floor(*value)) ||
                (i > 0 && *value >= 60.0) || *value > 1e9) {
                Bad(option, text, kExpected);
            }
            // Each step moves the sum up one place: "1:02:03" runs 1, 62, 3723.
            total = total * 60.0 + *value;
        }
        time.seconds = total;
        return time;
    }
    // "ms" goes before "s", which would otherwise turn "250ms" into "250m".
    const int unit = StripSuffix(body, {"ms", "s"});
    const auto value = ParseNumber(body);
    if (!value || *value < 0.0 || *value > 1e9) Bad(option, text, kExpected);
    time.seconds = unit == 0 ? *value / 1000.0 : *value;
    return time;
}

long long TimeToFrames(const TimeSpec& time, int sampleRate) {
    if (time.inFrames) return time.frames;
    // Rounds to the nearest frame: 0.0001 s at 44100 is 4.41 and becomes 4.
    return std::llround(time.seconds * static_cast<double>(sampleRate));
}

Band ParseBand(std::string_view option, std::string_view text) {
    const auto parts = Split(text, ':');
    if (parts.size() != 2) Bad(option, text, "two frequencies LO:HI such as 150:14000");
    // Each end has its own unit: "2:4k" means 2 Hz to 4000 Hz, not 2000 to 4000.
    Band band{ParseFrequency(option, parts[0]), ParseFrequency(option, parts[1])};
    if (!(band.lowHz < band.highHz)) Bad(option, text, "LO:HI with LO below HI");
    return band;
}

Mix MonoMix() { return Mix{0.5, 0.5, 0.5, 0.5, "mono"}; }

Mix ParseMix(std::string_view option, std::string_view text) {
    const std::string lower = Lower(Trim(text));
    const std::string_view name = lower;
    // The gains are in the order ll, lr, rl, rr. "left" sets ll and lr, sending the left input to
    // both outputs; "right" does so with rl and rr.
    if (name == "stereo") return Mix{1.0, 0.0, 0.0, 1.0, "stereo"};
    if (name == "swap") return Mix{0.0, 1.0, 1.0, 0.0, "swap"};
    if (name == "mono") return MonoMix();
    if (name == "left") return Mix{1.0, 1.0, 0.0, 0.0, "left"};
    if (name == "right") return Mix{0.0, 0.0, 1.0, 1.0, "right"};
    const auto parts = Split(text, ',');
    std::array<double, 4> gains{};
    if (parts.size() != gains.size()) {
        Bad(option, text, "swap, mono, left, right, stereo or four gains LL,LR,RL,RR");
    }
    for (size_t i = 0; i < gains.size(); ++i) {
        const auto gain = ParseNumber(parts[i]);
        if (!gain) Bad(option, text, "swap, mono, left, right, stereo or four gains LL,LR,RL,RR");
        gains[i] = *gain;
    }
    return Mix{gains[0], gains[1], gains[2], gains[3], std::string(Trim(text))};
}

std::vector<EqBand> ParseEq(std::string_view option, std::string_view text) {
    const std::string name = Lower(Trim(text));
    for (const EqPreset& preset : EqPresets()) {
        // Only the typed name is lowered, so the table's names must be in lower case to match.
        if (preset.name == name) return preset.bands;
    }
    const auto parts = Split(text, ':');
    if (parts.size() < 2 || parts.size() > 3) {
        Bad(option, text,
            "F:GAIN[:Q] such as 1000:+3dB:8, F:GAIN:BW such as 1000:+3dB:1oct, or a preset (" +
                EqPresetNames() + ")");
    }
    EqBand band;
    band.frequencyHz = ParseFrequency(option, parts[0]);
    std::string_view gainText = parts[1];
    StripSuffix(gainText, {"db"});
    const auto gainDb = ParseNumber(gainText);
    if (!gainDb || std::abs(*gainDb) > 60.0) Bad(option, text, "a gain between -60dB and +60dB");
    band.gainDb = *gainDb;
    if (!(band.frequencyHz > 0.0)) Bad(option, text, "a band frequency above 0 Hz");
    if (parts.size() == 3) {
        std::string_view width = parts[2];
        // The unit decides what the third field is: "1oct" sets octaves, "8" or "8q" sets Q. With
        // octaves set, q keeps its default and LibraryQ passes over it.
        if (StripSuffix(width, {"octaves", "octave", "oct"}) >= 0) {
            const auto octaves = ParseNumber(width);
            if (!octaves || !(*octaves > 0.0) || *octaves > 10.0) {
                Bad(option, text, "a bandwidth above 0 and at most 10 octaves, such as 1oct");
            }
            band.octaves = *octaves;
            return {band};
        }
        StripSuffix(width, {"q"});
        const auto q = ParseNumber(width);
        if (!q || !(*q > 0.0)) Bad(option, text, "a Q above 0");
        band.q = *q;
    } else {
        band.q = kDefaultEqQ;
    }
    return {band};
}

double LibraryQ(const EqBand& band, int sampleRate) {
    if (!(band.octaves > 0.0)) return band.q;
    const double w0 = 2.0 * std::numbers::pi * band.frequencyHz / sampleRate;
    // At or above half the rate the library switches the band off; any Q
    // does then.
    if (!(w0 > 0.0 && w0 < std::numbers::pi)) return 1.0;
    // The usual formulas' Q for a bandwidth in octaves, digital warping
    // included; the library's band of Q q is theirs of Q q / (4 sqrt(A))
    // for a boost and q sqrt(A) / 4 for a cut, A being the gain as a ratio.
    const double usualQ =
        0.5 / std::sinh(0.5 * std::numbers::ln2 * band.octaves * w0 / std::sin(w0));
    // At low frequencies w0 / sin(w0) is near 1, so one octave gives a usualQ of about 1.414; with
    // 6 dB of gain the result is 4 * 1.414 * 1.413, about 8. The absolute value gives a cut the
    // same Q as an equal boost.
    return 4.0 * usualQ * std::pow(10.0, std::abs(band.gainDb) / 40.0);
}

int ParseChoice(std::string_view option, std::string_view text,
                std::initializer_list<int> allowed) {
    const auto value = ParseNumber(text);
    for (int choice : allowed) {
        // Compares as numbers, so "16.0" is accepted for 16; text that is no number matches no
        // choice and ends in Bad.
        if (value && *value == choice) return choice;
    }
    std::string expected;
    for (int choice : allowed) {
        if (!expected.empty()) expected += " or ";
        expected += std::to_string(choice);
    }
    Bad(option, text, expected);
}

int ParseCount(std::string_view option, std::string_view text) {
    const auto value = ParseNumber(text);
    // Range and wholeness are settled before the cast to int: "4.0" passes, "2.5" and "0" do not.
    if (!value || *value < 1.0 || *value > 1024.0 || *value != std::floor(*value)) {
        Bad(option, text, "a whole number from 1 to 1024");
    }
    return static_cast<int>(*value);
}

}  // namespace aswf_render
