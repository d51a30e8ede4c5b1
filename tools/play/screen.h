// The player's screen as lines of text, from what is playing and what the
// keys have set: drawn by the terminal, read back by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace aswf_play {

struct ScreenState {
    std::string file;
    std::string format;  // "44100 Hz, stereo, 16-bit integer PCM"
    std::string motion;  // "playing", "paused", "at the end"
    double positionSeconds = 0.0;
    double lengthSeconds = 0.0;
    double semitones = 0.0;
    double tempo = 1.0;
    int vocalMode = 0;
    bool mono = false;
    std::string eq;
    double volumeDb = 0.0;
    std::string mix;  // "" without --mix
    std::string engine;
    std::string formant;  // "move" or "keep"
    int channels = 2;
    double levelDb[2] = {-120.0, -120.0};
    unsigned underruns = 0;
    uint64_t clipped = 0;      // codes played at full scale, in all
    bool clippingNow = false;  // some in the last moments
    std::string loop;          // "1:00.0 - 1:10.0", "not set"
    bool looping = false;      // the loop plays
    uint64_t repeats = 0;
    std::string trainer;  // "to 100 % by 5 %", "" when off
    // The lyrics, when there are any: the line sung now (its first
    // sungBytes highlighted as sung, where the file times its words), the
    // line after it, and a note on a file that did not all read.
    bool hasLyrics = false;
    std::string lyricNow;
    size_t lyricSungBytes = 0;
    bool lyricWordTimes = false;
    std::string lyricNext;
    std::string lyricsNote;
    std::string note;   // a line about the last key, such as what --remember did
    bool help = false;  // the keys' page in place of the settings
    int columns = 80;
};

std::vector<std::string> ScreenLines(const ScreenState& state);

// "1:02:03": hours, minutes and seconds, truncated to the second.
std::string Clock(double seconds);

}  // namespace aswf_play
