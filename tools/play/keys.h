// The player's keys, as a terminal sends them: plain characters, and the
// escape sequences of the arrow and page keys in the forms terminals and
// tmux use (CSI "ESC [", with or without a number, and SS3 "ESC O").
#pragma once

#include <string>
#include <vector>

namespace aswf_play {

enum class Key {
    kPause,             // space
    kBack,              // Left: 5 s back
    kForward,           // Right: 5 s on
    kBackFar,           // Page Up: 30 s back
    kForwardFar,        // Page Down: 30 s on
    kStart,             // Home
    kKeyUp,             // Up: a semitone higher
    kKeyDown,           // Down: a semitone lower
    kSlower,            // [
    kFaster,            // ]
    kVocal,             // v: off, cancel, extract
    kEq,                // e: the next preset
    kFormant,           // f: formants move with the key, or keep their place
    kLouder,            // + (or =, its unshifted key)
    kQuieter,           // -
    kQuit,              // q
    kCentsUp,           // Shift+Up: 10 cents higher
    kCentsDown,         // Shift+Down: 10 cents lower
    kReset,             // 0: the song's own key and tempo
    kLoopStart,         // a: the loop's start at the playhead
    kLoopEnd,           // b: the loop's end at the playhead, and the loop on
    kLoopToggle,        // l
    kLoopStartEarlier,  // A: the start 0.1 s earlier
    kLoopEndEarlier,    // B: the end 0.1 s earlier
    kTrainer,           // t: the speed trainer on or off
    kHelp,              // ?: the keys' page
};

// Takes the keys out of bytes, in order, and leaves there an escape
// sequence that the read cut short. With complete, what is left is taken
// as it is: a lone Escape is no key.
std::vector<Key> TakeKeys(std::string& bytes, bool complete);

}  // namespace aswf_play
