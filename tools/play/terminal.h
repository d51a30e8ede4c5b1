// The terminal the player is controlled from: its keys, unbuffered and
// unechoed, and a screen drawn in place on the terminal's alternate
// screen. Whatever ends the player, the terminal is given back as it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "play/keys.h"

namespace aswf_play {

class Terminal {
public:
    // Opens the controlling terminal; without one (a script, a service)
    // Ok() is false and the player runs without keys or screen.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Ok() const { return fd_ >= 0; }

    // Keys pressed, waiting up to timeoutMs for the first.
    std::vector<Key> ReadKeys(int timeoutMs);

    // Redraws the screen with lines, from the top.
    void Draw(const std::vector<std::string>& lines);
    int Columns() const;

    // Gives the terminal back early, before a last message.
    void Restore();

private:
    int fd_ = -1;
    bool raw_ = false;
    std::string pending_;  // the start of an escape sequence
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace aswf_play
