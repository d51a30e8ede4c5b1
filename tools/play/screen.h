// The player's screen as lines of text, from what is playing and what the
// keys have set: drawn by the terminal, read back by the tests.
#pragma once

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
    int columns = 80;
};

std::vector<std::string> ScreenLines(const ScreenState& state);

// "1:02:03": hours, minutes and seconds, truncated to the second.
std::string Clock(double seconds);

}  // namespace aswf_play
