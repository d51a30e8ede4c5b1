// --remember: each song's settings kept from one play to the next, in a
// small text file in the user's configuration folder
// ($XDG_CONFIG_HOME/aswf/aswf-play.remembered, or ~/.config/... without it).
// A song is known by its file name and size. The file has one line per
// song, most recently played last, at most kMaxRemembered:
//
//   NAME<TAB>SIZE<TAB>pitch=1.12246 tempo=0.8 vocal=1 eq=bass volume=0.891251 formant=keep
//   loop=12.5-20.25 on
//
// pitch, tempo and volume are the library's ratios, vocal its mode (0 off,
// 1 cancel, 2 extract), eq a preset's name or off, formant move or keep, loop the loop's ends in
// the song's seconds and whether it was on. Lines that do not read so are
// kept as they are and otherwise ignored; a file that cannot be read or
// written costs a warning, never the play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace aswf_play {

inline constexpr size_t kMaxRemembered = 500;

struct Remembered {
    double pitch = 1.0;
    double tempo = 1.0;
    int vocalMode = 0;
    std::string eq = "off";
    double volume = 1.0;
    std::string formant = "move";
    std::optional<double> loopStart;
    std::optional<double> loopEnd;
    bool loopOn = false;
};

// The file's path from the environment, or "" when neither variable is set.
std::string RememberedPath();

// The song's entry in the file's text (as read), or nullopt.
std::optional<Remembered> FindRemembered(const std::string& fileText, const std::string& name,
                                         uintmax_t size);
// The file's text with the song's entry written last, older entries
// dropped beyond kMaxRemembered.
std::string WithRemembered(const std::string& fileText, const std::string& name, uintmax_t size,
                           const Remembered& settings);

// Reading and writing the file; false with error set on failure. Writing
// replaces the file in one step (a temporary beside it, renamed).
bool ReadRememberedFile(const std::string& path, std::string& text, std::string& error);
bool WriteRememberedFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace aswf_play
