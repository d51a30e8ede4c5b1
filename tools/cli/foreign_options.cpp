#include "cli/foreign_options.h"

#include <cstdio>
#include <string_view>

#include "cli/exit_codes.h"
#include "cli/units.h"

namespace aswf_render {

namespace {

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

ForeignOption Reading(const std::string& as, const char* tool, std::vector<std::string> words,
                      int consumed = 1) {
    ForeignOption option;
    option.words = std::move(words);
    option.consumed = consumed;
    option.note = as + " is " + tool + "'s form: here, " + Joined(option.words);
    return option;
}

// soundstretch's changes are percentages, signed or not: -tempo=10 is +10%.
std::string Percent(const std::string& value) {
    return (value.empty() || value[0] == '+' || value[0] == '-' ? value : "+" + value) + "%";
}

// soundstretch writes -name=value; a value that is not a number is left
// for the tool's own parser to refuse in its terms.
std::optional<ForeignOption> Soundstretch(const std::string& word) {
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (equals != std::string::npos && !value.empty()) {
        if (name == "-tempo") return Reading(word, "soundstretch", {"--tempo", Percent(value)});
        if (name == "-pitch") return Reading(word, "soundstretch", {"--pitch", value});
        // The rate changes tempo and key together, as playing faster does.
        if (name == "-rate") {
            return Reading(word, "soundstretch",
                           {"--tempo", Percent(value), "--frequency", Percent(value)});
        }
    }
    if (name == "-bpm") {
        throw ToolError(kExitUsage,
                        "soundstretch's -bpm has no counterpart here: nothing detects the beat; "
                        "give the tempo as a ratio, e.g. --tempo 1.05 for 120 to 126 BPM");
    }
    if (name == "-quick" || name == "-naa" || name == "-speech") {
        throw ToolError(kExitUsage, "soundstretch's " + name +
                                        " tunes its own algorithm and has no counterpart "
                                        "here; leave it out");
    }
    return std::nullopt;
}

// rubberband's short options take their value attached (-t2) or as the
// next word (-t 2); -t and --time give the stretch of the duration, the
// inverse of a tempo.
std::optional<ForeignOption> Rubberband(const std::string& word, const char* next) {
    std::string name = word, value;
    int consumed = 1;
    const bool longTime = word == "--time" || word.starts_with("--time=");
    if (longTime) {
        name = "--time";
        if (word.size() > 7) value = word.substr(7);
    } else if (word.size() >= 2 && std::string_view("tTpf").find(word[1]) != std::string::npos) {
        name = word.substr(0, 2);
        value = word.substr(2);
        // Attached, only a number: -pitch is a typo of --pitch, not -p itch.
        if (!value.empty() &&
            std::string_view("+-.0123456789").find(value[0]) == std::string::npos) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (value.empty()) {
        if (next == nullptr) throw ToolError(kExitUsage, name + " needs a value");
        value = next;
        consumed = 2;
    }
    const std::string as = consumed == 2 ? name + " " + value : word;
    if (name == "-T") return Reading(as, "rubberband", {"--tempo", value}, consumed);
    if (name == "-p") return Reading(as, "rubberband", {"--pitch", value}, consumed);
    if (name == "-f") return Reading(as, "rubberband", {"--frequency", value}, consumed);
    const std::optional<double> ratio = ParseNumber(value);
    if (!ratio || !(*ratio > 0.0)) {
        throw ToolError(kExitUsage, name + ": cannot use '" + value +
                                        "': expected a time ratio above 0 (2 lasts twice as "
                                        "long, as --tempo 0.5)");
    }
    char tempo[32];
    std::snprintf(tempo, sizeof tempo, "%.10g", 1.0 / *ratio);
    return Reading(as, "rubberband", {"--tempo", tempo}, consumed);
}

}  // namespace

std::optional<ForeignOption> ReadForeignOption(const std::string& word, const char* next) {
    if (word.size() < 2 || word[0] != '-') return std::nullopt;
    if (auto option = Soundstretch(word)) return option;
    return Rubberband(word, next);
}

}  // namespace aswf_render
