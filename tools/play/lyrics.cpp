/*
 * Reads timed lyrics into lines sorted by start, and finds the line and the words due at a moment
 * of the song. LyricsBeside looks for a file next to the song; ReadLyrics loads it within a size
 * limit and hands the text to ParseLrc. That takes the stamps off each row, splits the rest into
 * words, then shifts and sorts the lines, and LocateLyrics needs that order for its binary search.
 * A row that does not parse is counted and skipped, and LyricsNote puts the count into words.
 */
#include "play/lyrics.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "cli/utf8.h"

namespace aswf_play {

namespace {

constexpr std::uintmax_t kLargestLyricsBytes = 1 << 20;

// "mm:ss", "mm:ss.x" to "mm:ss.xxx", and "mm:ss:xx" as some editors write
// it; minutes of any length, seconds under 60.
std::optional<double> ParseStamp(std::string_view text) {
    const size_t colon = text.find(':');
    // One to four digits of minutes are taken.
    if (colon == std::string_view::npos || colon == 0 || colon > 4) return std::nullopt;
    double minutes = 0.0;
    for (size_t i = 0; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        minutes = minutes * 10.0 + (text[i] - '0');
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.size() < 2 || rest[0] < '0' || rest[0] > '5' || rest[1] < '0' || rest[1] > '9') {
        return std::nullopt;
    }
    double seconds = (rest[0] - '0') * 10.0 + (rest[1] - '0');
    rest.remove_prefix(2);
    if (!rest.empty()) {
        // The separator is still in rest, so a size of 2 to 4 means one to three digits. Each
        // counts a tenth of the one before: "01:05:25" gives 65.25, the same as "01:05.25".
        if ((rest[0] != '.' && rest[0] != ':') || rest.size() < 2 || rest.size() > 4) {
            return std::nullopt;
        }
        double scale = 0.1;
        for (const char c : rest.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            seconds += (c - '0') * scale;
            scale /= 10.0;
        }
    }
    return minutes * 60.0 + seconds;
}

// An offset in milliseconds, "+250" or "-100"; later tags hold the song's
// times earlier (a positive offset shows the words sooner).
std::optional<double> ParseOffset(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A sign with no digits is refused. At most nine digits are taken; "+250" gives 0.25 s.
    if (text.empty() || text.size() > 9) return std::nullopt;
    double ms = 0.0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        ms = ms * 10.0 + (c - '0');
    }
    return (negative ? -ms : ms) / 1000.0;
}

// Keeps whole UTF-8 characters and replaces control bytes, so that an escape sequence in a lyrics
// file reaches the screen as plain text: ESC followed by "[2J" becomes "?[2J". A length of 0 is
// taken as a byte that starts no character, and the scan moves on by one.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = aswf_render::Utf8CharLength(text, at);
        const auto c = static_cast<unsigned char>(text[at]);
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F))) {
            out += c == '\t' ? ' ' : '?';
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

bool IsMetadata(std::string_view tag) {
    // [ti:...], [ar:...], [al:...], [by:...], [length:...], [re:...], ...
    const size_t colon = tag.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    // Digits are not allowed before the colon, so a malformed stamp such as "1:99" is not taken
    // for metadata and its row counts as bad.
    return std::all_of(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
    });
}

// The words of an enhanced line: text between <mm:ss.xx> tags, each word
// starting at its tag. Text before the first tag starts with the line.
// Returns false on a tag that does not parse.
bool SplitWords(std::string_view text, double lineStart, LyricLine& line) {
    double start = lineStart;
    std::string plain;
    std::string word;
    bool any = false;
    // Closes the word gathered so far under the current start, so it must run before start moves
    // to the next tag. "<00:10.00>Hel<00:10.50>lo" gives "Hel" at 10 and "lo" at 10.5, with
    // "Hello" as the line's text. A tag with nothing after it, as at a line's end, adds no word.
    const auto flush = [&] {
        if (!word.empty()) line.words.push_back({start, Printable(word)});
        plain += word;
        word.clear();
    };
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '<') {
            const size_t close = text.find('>', at);
            if (close == std::string_view::npos) return false;
            const auto stamp = ParseStamp(text.substr(at + 1, close - at - 1));
            if (!stamp) return false;
            flush();
            start = *stamp;
            any = true;
            at = close + 1;
        } else {
            word += text[at++];
        }
    }
    flush();
    line.text = Printable(plain);
    // Without tags the flush has made the whole line one word. Dropping it leaves words empty for
    // a line that is timed only as a whole.
    if (!any) line.words.clear();
    return true;
}

}  // namespace

Lyrics ParseLrc(std::string_view text) {
    Lyrics lyrics;
    // A byte order mark left in place would hide the first row's '[' and make that row bad.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    double offset = 0.0;
    int number = 0;
    std::vector<LyricLine> lines;
    const auto bad = [&lyrics, &number] {
        if (lyrics.badLines++ == 0) lyrics.firstBadLine = number;
    };
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view row = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank rows are counted too, so that firstBadLine matches the line number in an editor.
        ++number;
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        while (!row.empty() && (row.front() == ' ' || row.front() == '\t')) row.remove_prefix(1);
        if (row.empty()) continue;
        std::vector<double> times;
        bool ok = true;
        bool metadata = false;
        // A row may carry several stamps: "[00:10.00][00:50.00]la" makes two lines with the same
        // text. Text in brackets that is no tag, as in "[00:10.00][Chorus]", makes the whole row
        // bad.
        while (!row.empty() && row.front() == '[') {
            const size_t close = row.find(']');
            if (close == std::string_view::npos) {
                ok = false;
                break;
            }
            const std::string_view tag = row.substr(1, close - 1);
            if (const auto stamp = ParseStamp(tag)) {
                times.push_back(*stamp);
            } else if (tag.starts_with("offset:")) {
                const auto value = ParseOffset(tag.substr(7));
                if (!value)
                    ok = false;
                else
                    offset = *value;
                metadata = true;
            } else if (IsMetadata(tag)) {
                metadata = true;
            } else {
                ok = false;
                break;
            }
            row.remove_prefix(close + 1);
        }
        // A row with metadata alone passes here and adds no line, as times is empty.
        if (!ok || (times.empty() && !metadata)) {
            bad();
            continue;
        }
        for (const double time : times) {
            LyricLine line;
            line.startSeconds = time;
            if (!SplitWords(row, time, line)) {
                bad();
                // The same text would fail again for each further stamp; stopping here counts the
                // row once.
                break;
            }
            lines.push_back(std::move(line));
        }
    }
    // The offset holds for the whole file, wherever it stands.
    for (LyricLine& line : lines) {
        // With an offset of 0.25, a line at 10.0 moves to 9.75 and one at 0.1 stops at 0.
        line.startSeconds = std::max(0.0, line.startSeconds - offset);
        for (LyricWord& word : line.words)
            word.startSeconds = std::max(0.0, word.startSeconds - offset);
    }
    // Rows with several stamps put later repeats out of order. The stable sort keeps lines with
    // equal times in the order of the file.
    std::stable_sort(lines.begin(), lines.end(), [](const LyricLine& a, const LyricLine& b) {
        return a.startSeconds < b.startSeconds;
    });
    lyrics.lines = std::move(lines);
    return lyrics;
}

LyricsPlace LocateLyrics(const Lyrics& lyrics, double songSeconds) {
    LyricsPlace place;
    const auto& lines = lyrics.lines;
    // Finds the first line that starts after songSeconds, so a line starting exactly then is
    // already current. With starts of 5, 10 and 10, a time of 10 makes the last one current with
    // no next, and a time of 4 gives no current and the first as next.
    const auto after =
        std::upper_bound(lines.begin(), lines.end(), songSeconds,
                         [](double t, const LyricLine& line) { return t < line.startSeconds; });
    const auto index = static_cast<size_t>(after - lines.begin());
    if (index > 0) place.current = index - 1;
    if (index < lines.size()) place.next = index;
    if (place.current) {
        // Looks at each word without stopping early, since word times come from the file and are
        // not sorted.
        for (const LyricWord& word : lines[*place.current].words) {
            if (word.startSeconds <= songSeconds) ++place.wordsSung;
        }
    }
    return place;
}

std::optional<std::string> LyricsBeside(const std::string& songPath) {
    if (songPath.empty() || songPath == "-") return std::nullopt;
    std::error_code error;
    for (const char* extension : {".lrc", ".LRC"}) {
        std::filesystem::path candidate(songPath);
        candidate.replace_extension(extension);
        // Passing the error code makes a path that cannot be examined count as absent instead of
        // throwing.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

std::optional<Lyrics> ReadLyrics(const std::string& path, std::string& error) {
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    // The second call, which resets code, runs only if the first succeeded, so the reason for a
    // failed file_size survives for the message.
    if (code || !std::filesystem::is_regular_file(path, code)) {
        error = "cannot read " + path + (code ? ": " + code.message() : "");
        return std::nullopt;
    }
    // Checked before reading, so that a huge file is not loaded into memory.
    if (size > kLargestLyricsBytes) {
        error = path + " is too large for lyrics (over 1 MB)";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened has its fail bit set without end of file, and is reported
    // here instead of parsing as empty lyrics.
    if (!in.good() && !in.eof()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return ParseLrc(text);
}

// Returns an empty string when there is nothing to report. Bad lines come before the note on
// missing timed lines, as they may be why there are none.
std::string LyricsNote(const std::string& name, const Lyrics& lyrics) {
    if (lyrics.badLines == 0) {
        return lyrics.lines.empty() ? name + ": no timed lines" : "";
    }
    return name + ": " + std::to_string(lyrics.badLines) +
           (lyrics.badLines == 1 ? " line" : " lines") + " not understood (the first is line " +
           std::to_string(lyrics.firstBadLine) + ")";
}

}  // namespace aswf_play
