// Lyrics in the LRC form: lines with time tags ("[01:02.50]a line"),
// several tags to a line for a repeated chorus, an [offset:ms] tag, and in
// the enhanced form a tag before each word ("<01:02.50>a <01:02.90>line").
// Times are the song's seconds, the file's time base, so whatever the tempo,
// a loop or a seek, the line shown is the one at the place heard.
//
// A file that is not all well formed is read as far as it goes: what
// parses is shown, what does not is counted in problems, and the song
// plays either way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aswf_play {

struct LyricWord {
    double startSeconds = 0.0;
    std::string text;  // with the space that follows it, as written
};

struct LyricLine {
    double startSeconds = 0.0;
    std::string text;              // the whole line, word tags taken out
    std::vector<LyricWord> words;  // empty unless the line has word times
};

struct Lyrics {
    std::vector<LyricLine> lines;  // in time order
    int badLines = 0;              // lines that could not be read
    int firstBadLine = 0;          // the first of them, counted from 1
};

// Never fails: text that is no LRC at all gives no lines and its count of
// bad lines. Control characters and malformed UTF-8 become '?'.
Lyrics ParseLrc(std::string_view text);

// The line sung at a place in the song and the one after it; current is
// nullopt before the first line, next at the last.
struct LyricsPlace {
    std::optional<size_t> current;
    std::optional<size_t> next;
    size_t wordsSung = 0;  // of the current line's words, those begun
};
LyricsPlace LocateLyrics(const Lyrics& lyrics, double songSeconds);

// The LRC file beside a song, of the same stem (song.lrc or song.LRC
// beside song.flac), or nullopt.
std::optional<std::string> LyricsBeside(const std::string& songPath);

// Reads a file of lyrics; a file that cannot be read, or is too large to
// be lyrics (over 1 MB), gives nullopt and says why in error.
std::optional<Lyrics> ReadLyrics(const std::string& path, std::string& error);

// "song.lrc: 2 lines not understood (the first is line 7)", or "".
std::string LyricsNote(const std::string& name, const Lyrics& lyrics);

}  // namespace aswf_play
