/*
 * Builds the whole screen as a list of strings from a ScreenState, keeping nothing between calls.
 * The title, position and lyrics come first, then either the keys' page or the settings, meters
 * and counts. Every line is cut to the width before it is returned, and only after that does the
 * sung line get its terminal codes. Small helpers turn values into text, and Row lines them up in
 * columns.
 */
#include "play/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "cli/text.h"

namespace aswf_play {

namespace {

using aswf_render::Format;

// The meter spans 60 dB below full scale.
constexpr double kMeterFloorDb = -60.0;

// Whole semitones and the cents beside them, both of the same sign:
// "+2 semitones", "-1 semitone -30 cents", "+15 cents".
std::string Semitones(double semitones) {
    // Rounded to whole cents before the split, so 1.999 semitones becomes 200 cents and reads "+2
    // semitones", not one semitone and 100 cents. -1.3 gives -130, which splits into -1 and -30.
    const double cents = std::round(semitones * 100.0);
    const double whole = std::trunc(cents / 100.0);
    const double rest = cents - whole * 100.0;
    if (cents == 0.0) return "0 semitones";
    std::string text;
    if (whole != 0.0) {
        text = Format("%+.0f", whole) + (std::abs(whole) == 1.0 ? " semitone" : " semitones");
    }
    if (rest != 0.0) text += (text.empty() ? "" : " ") + Format("%+.0f cents", rest);
    return text;
}

// The keys' page, in place of the settings while ? is held on.
constexpr const char* kHelpLines[] = {
    "space       pause, resume; at the end, play again",
    "Left Right  5 s back, on        PgUp PgDn  30 s back, on",
    "Home        the start (at the end: play again from there)",
    "Up Down     key a semitone      Shift+Up/Down  10 cents",
    "[ ]         tempo 5 %           0  the song's own key and tempo",
    "a b         loop start, end at the playhead (b turns the loop on)",
    "l           loop on, off        A B  loop start, end 0.1 s earlier",
    "t           speed trainer on, off: the tempo a step up each repeat",
    "v e f       vocal, EQ preset, formants kept or moved with the key",
    "+ -         volume 1 dB",
    "?           this page, and back q  quit",
};

std::string Decibels(double db) {
    if (std::isinf(db) && db < 0.0) return "silent";
    const double whole = std::round(db);
    // Within 0.05 of a whole number the decimal is dropped: 0.97 reads "+1 dB". Zero has its own
    // text, so that a tiny cut such as -0.02 does not read "-0 dB".
    if (std::abs(db - whole) < 0.05) return whole == 0.0 ? "0 dB" : Format("%+.0f dB", whole);
    return Format("%+.1f dB", db);
}

std::string Bar(double fraction, int width, char on, char off) {
    // The clamp keeps lit between 0 and width; without it a fraction above 1 would make the second
    // count negative, and huge once cast to size_t.
    const int lit = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * width));
    return std::string(static_cast<size_t>(lit), on) +
           std::string(static_cast<size_t>(width - lit), off);
}

// A name as the terminal may show it: no control characters (escape
// sequences in a file name would drive the terminal).
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
        // there, pass as below 0x20 and be replaced.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

// Cut to a width, never inside a UTF-8 sequence.
void Cut(std::string& line, size_t width) {
    if (line.size() <= width) return;
    // The width is counted in bytes. If a two-byte letter sits at 39 and 40 and the width is 40,
    // line[40] is a continuation byte, so the cut moves back to 39 and drops the whole letter.
    size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    line.resize(end);
}

std::string Row(const char* name, const std::string& value, const char* keys) {
    char text[160];
    // The column widths are minimums: a longer value pushes the keys to the right. Beyond 159
    // bytes snprintf cuts the row.
    std::snprintf(text, sizeof text, "  %-9s %-28s %s", name, value.c_str(), keys);
    return text;
}

}  // namespace

std::string Clock(double seconds) {
    // A negative position shows as 0:00:00; 3723.9 shows as 1:02:03.
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

std::vector<std::string> ScreenLines(const ScreenState& s) {
    std::vector<std::string> lines;
    // At least 40 columns are assumed, which keeps the bar widths worked out from it above zero.
    const int width = std::max(40, s.columns);
    lines.push_back("  aswf-play  " + Printable(s.file));
    lines.push_back("  " + s.format);
    lines.push_back("");
    lines.push_back("  " + s.motion + "  " + Clock(s.positionSeconds) + " / " +
                    Clock(s.lengthSeconds));
    // An unknown or zero length shows an empty bar instead of dividing by zero.
    const double done = s.lengthSeconds > 0.0 ? s.positionSeconds / s.lengthSeconds : 0.0;
    lines.push_back("  [" + Bar(done, std::min(width - 6, 60), '#', '-') + "]");
    lines.push_back("");
    // The sung line is drawn with its highlight after the cut to the width.
    std::optional<size_t> lyricRow;
    if (s.hasLyrics) {
        // An index, not a reference, since later push_back calls may move the strings.
        lyricRow = lines.size();
        lines.push_back("  > " + s.lyricNow);
        lines.push_back("    " + s.lyricNext);
        if (!s.lyricsNote.empty()) lines.push_back("  (" + Printable(s.lyricsNote) + ")");
        lines.push_back("");
    }
    if (s.help) {
        lines.push_back("  keys");
        for (const char* line : kHelpLines) lines.push_back(std::string("  ") + line);
        lines.push_back("");
        lines.push_back("  press ? to go back");
        // The keys' page returns here, so its lyric line is cut but gets no highlight.
        for (std::string& line : lines) Cut(line, static_cast<size_t>(width));
        return lines;
    }
    lines.push_back(Row("key", Semitones(s.semitones), "Up/Down, Shift 10 cents"));
    std::string tempo = Format("%.4g %%", 100.0 * s.tempo);
    if (!s.trainer.empty()) tempo += ", trainer " + s.trainer;
    lines.push_back(Row("tempo", tempo, "[ ]  t trainer"));
    std::string loop = s.loop;
    // repeats starts at 0, so the first pass through the loop reads "repeat 1".
    if (s.looping) loop += ", repeat " + std::to_string(s.repeats + 1);
    lines.push_back(Row("loop", loop, "a b  l  A B"));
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
    // 80 columns give 56, held to 40 marks; 40 columns give 16.
    const int meter = std::clamp(width - 24, 10, 40);
    for (int c = 0; c < s.channels; ++c) {
        // Levels under the floor are raised to it, which gives an empty bar and "-inf". At -15 dB
        // the bar is 45/60 full: 30 marks out of 40.
        const double db = std::max(s.levelDb[c], kMeterFloorDb);
        const char* name = s.channels == 1 ? "level  " : c == 0 ? "level L" : "      R";
        lines.push_back(std::string("  ") + name + " [" +
                        Bar((db - kMeterFloorDb) / -kMeterFloorDb, meter, '|', ' ') + "] " +
                        (db <= kMeterFloorDb ? std::string("  -inf") : Format("%6.1f", db)) +
                        " dB" + (s.clippingNow ? "  CLIP" : ""));
    }
    std::string counts = "  underruns " + std::to_string(s.underruns);
    if (s.clipped > 0) {
        counts += "   clipped " + std::to_string(s.clipped) +
                  (s.clipped == 1 ? " sample" : " samples") + " (volume -)";
    }
    lines.push_back(counts);
    lines.push_back(s.note.empty() ? "" : "  " + Printable(s.note));
    lines.push_back("  space pause  Left/Right 5 s  Home start  0 reset  ? keys  q quit");
    // Done before the highlight is added, so the escape codes neither count towards the width nor
    // get cut in two.
    for (std::string& line : lines) Cut(line, static_cast<size_t>(width));
    if (lyricRow) {
        // Bold for the line sung, and reverse for its words sung so far.
        std::string& line = lines[*lyricRow];
        // The first 4 bytes are the "  > " marker and stay plain. Both positions are held to the
        // length of the cut line: with 5 bytes sung, from is 4 and sung is 9, unless the line ends
        // sooner.
        const size_t from = std::min<size_t>(4, line.size());
        const size_t sung = std::min(line.size(), from + s.lyricSungBytes);
        if (s.lyricWordTimes) {
            // The codes switch on bold and reverse, then end reverse after the sung part and bold
            // at the end of the line, so the rows below are not affected.
            line = line.substr(0, from) + "\x1b[1;7m" + line.substr(from, sung - from) +
                   "\x1b[27m" + line.substr(sung) + "\x1b[22m";
        } else {
            line = line.substr(0, from) + "\x1b[1m" + line.substr(from) + "\x1b[22m";
        }
    }
    return lines;
}

}  // namespace aswf_play
