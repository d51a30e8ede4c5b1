#include "play/keys.h"

#include <algorithm>
#include <optional>

namespace aswf_play {

namespace {

std::optional<Key> CharacterKey(char c) {
    switch (c) {
        case ' ':
            return Key::kPause;
        case '[':
            return Key::kSlower;
        case ']':
            return Key::kFaster;
        case 'v':
        case 'V':
            return Key::kVocal;
        case 'e':
        case 'E':
            return Key::kEq;
        case 'f':
        case 'F':
            return Key::kFormant;
        case '+':
        case '=':
            return Key::kLouder;
        case '-':
        case '_':
            return Key::kQuieter;
        case '0':
            return Key::kReset;
        case 'a':
            return Key::kLoopStart;
        case 'b':
            return Key::kLoopEnd;
        case 'A':
            return Key::kLoopStartEarlier;
        case 'B':
            return Key::kLoopEndEarlier;
        case 'l':
        case 'L':
            return Key::kLoopToggle;
        case 't':
        case 'T':
            return Key::kTrainer;
        case '?':
            return Key::kHelp;
        case 'q':
        case 'Q':
        case 0x03:  // Ctrl-C, should the terminal pass it on as a byte
            return Key::kQuit;
        default:
            return std::nullopt;
    }
}

// The key a sequence's final byte names, with its number for "ESC [ n ~"
// and its modifier for "ESC [ 1 ; m A" (2 and above: Shift, Alt, Ctrl in
// xterm's sum, any of them taken as the fine step).
std::optional<Key> SequenceKey(char final, int number, int modifier) {
    switch (final) {
        case 'A':
            return modifier >= 2 ? Key::kCentsUp : Key::kKeyUp;
        case 'B':
            return modifier >= 2 ? Key::kCentsDown : Key::kKeyDown;
        case 'C':
            return Key::kForward;
        case 'D':
            return Key::kBack;
        case 'H':
            return Key::kStart;
        case '~':
            if (number == 1 || number == 7) return Key::kStart;
            if (number == 5) return Key::kBackFar;
            if (number == 6) return Key::kForwardFar;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::vector<Key> TakeKeys(std::string& bytes, bool complete) {
    std::vector<Key> keys;
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] != '\x1b') {
            if (const auto key = CharacterKey(bytes[at])) keys.push_back(*key);
            ++at;
            continue;
        }
        if (at + 1 >= bytes.size()) {
            if (complete) ++at;
            break;
        }
        const char kind = bytes[at + 1];
        if (kind != '[' && kind != 'O') {
            ++at;  // a lone Escape, then whatever follows
            continue;
        }
        // Parameters, digits and ';', up to the final byte. The key is
        // the first number, the modifier (Shift, Ctrl) the second.
        size_t end = at + 2;
        int number = 0;
        int modifier = 0;
        int field = 0;
        while (end < bytes.size() &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
            if (bytes[end] == ';') {
                ++field;
            } else if (field == 0) {
                number = std::min(number * 10 + (bytes[end] - '0'), 1000);
            } else if (field == 1) {
                modifier = std::min(modifier * 10 + (bytes[end] - '0'), 1000);
            }
            ++end;
        }
        if (end >= bytes.size()) {
            if (complete) at = bytes.size();
            break;
        }
        if (const auto key = SequenceKey(bytes[end], number, modifier)) keys.push_back(*key);
        at = end + 1;
    }
    bytes.erase(0, at);
    return keys;
}

}  // namespace aswf_play
