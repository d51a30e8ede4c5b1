#include "play/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/text.h"

namespace aswf_play {

namespace {

using aswf_render::Format;

// The meter spans 60 dB below full scale.
constexpr double kMeterFloorDb = -60.0;

std::string Semitones(double semitones) {
    const double whole = std::round(semitones);
    if (std::abs(semitones - whole) < 0.005) {
        const int n = static_cast<int>(whole);
        if (n == 0) return "0 semitones";
        return Format("%+.0f", whole) + (std::abs(n) == 1 ? " semitone" : " semitones");
    }
    return Format("%+.2f", semitones) + " semitones";
}

std::string Decibels(double db) {
    if (std::isinf(db) && db < 0.0) return "silent";
    const double whole = std::round(db);
    if (std::abs(db - whole) < 0.05) return whole == 0.0 ? "0 dB" : Format("%+.0f dB", whole);
    return Format("%+.1f dB", db);
}

std::string Bar(double fraction, int width, char on, char off) {
    const int lit = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * width));
    return std::string(static_cast<size_t>(lit), on) +
           std::string(static_cast<size_t>(width - lit), off);
}

// A name as the terminal may show it: no control characters (escape
// sequences in a file name would drive the terminal).
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

// Cut to a width, never inside a UTF-8 sequence.
void Cut(std::string& line, size_t width) {
    if (line.size() <= width) return;
    size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    line.resize(end);
}

std::string Row(const char* name, const std::string& value, const char* keys) {
    char text[160];
    std::snprintf(text, sizeof text, "  %-9s %-28s %s", name, value.c_str(), keys);
    return text;
}

}  // namespace

std::string Clock(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

std::vector<std::string> ScreenLines(const ScreenState& s) {
    std::vector<std::string> lines;
    const int width = std::max(40, s.columns);
    lines.push_back("  aswf-play  " + Printable(s.file));
    lines.push_back("  " + s.format);
    lines.push_back("");
    lines.push_back("  " + s.motion + "  " + Clock(s.positionSeconds) + " / " +
                    Clock(s.lengthSeconds));
    const double done = s.lengthSeconds > 0.0 ? s.positionSeconds / s.lengthSeconds : 0.0;
    lines.push_back("  [" + Bar(done, std::min(width - 6, 60), '#', '-') + "]");
    lines.push_back("");
    lines.push_back(Row("key", Semitones(s.semitones), "Up/Down"));
    lines.push_back(Row("tempo", Format("%.4g %%", 100.0 * s.tempo), "[ ]"));
    static const char* const kVocal[] = {"off", "cancel", "extract"};
    std::string vocal = kVocal[std::clamp(s.vocalMode, 0, 2)];
    if (s.mono && s.vocalMode != 0) vocal += " (mono: no effect)";
    lines.push_back(Row("vocal", vocal, "v"));
    lines.push_back(Row("EQ", s.eq, "e"));
    lines.push_back(Row("volume", Decibels(s.volumeDb), "+ -"));
    if (!s.mix.empty()) lines.push_back(Row("mix", s.mix, ""));
    lines.push_back(Row("engine", s.engine, ""));
    // The exact engine stores the mode and renders as it would with move.
    lines.push_back(
        Row("formant",
            s.formant + (s.engine == "exact" && s.formant == "keep" ? " (exact: no effect)" : ""),
            "f"));
    lines.push_back("");
    const int meter = std::clamp(width - 24, 10, 40);
    for (int c = 0; c < s.channels; ++c) {
        const double db = std::max(s.levelDb[c], kMeterFloorDb);
        const char* name = s.channels == 1 ? "level  " : c == 0 ? "level L" : "      R";
        lines.push_back(std::string("  ") + name + " [" +
                        Bar((db - kMeterFloorDb) / -kMeterFloorDb, meter, '|', ' ') + "] " +
                        (db <= kMeterFloorDb ? std::string("  -inf") : Format("%6.1f", db)) +
                        " dB");
    }
    lines.push_back("  underruns " + std::to_string(s.underruns));
    lines.push_back("");
    lines.push_back("  space pause  Left/Right 5 s  PgUp/PgDn 30 s  Home start  q quit");
    for (std::string& line : lines) Cut(line, static_cast<size_t>(width));
    return lines;
}

}  // namespace aswf_play
