/*
 * Turns loop ends that may be unset into a range that can be played, steps the trainer's tempo,
 * parses the --loop option and words a loop for the screen. LoopControls keeps ends from going
 * below zero but neither orders them nor holds them within the song, whose length it does not
 * know. Resolve applies those limits, and LoopWords asks it too, so that the text agrees with what
 * can be played.
 */
#include "play/loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/text.h"

namespace aswf_play {

namespace {

std::string LoopClock(double seconds) {
    // Rounded to tenths before it is split, so that 59.96 becomes 600 tenths and shows as 1:00.0,
    // not 0:60.0.
    const double tenths = std::round(std::max(0.0, seconds) * 10.0);
    const auto whole = static_cast<long long>(tenths / 10.0);
    const auto tenth = static_cast<long long>(tenths) % 10;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", whole / 60, whole % 60, tenth);
    return text;
}

}  // namespace

std::optional<ActiveLoop> Resolve(const LoopRange& loop, double songSeconds) {
    if (!loop.on) return std::nullopt;
    ActiveLoop active;
    active.startSeconds = std::clamp(loop.startSeconds.value_or(0.0), 0.0, songSeconds);
    active.endSeconds = std::clamp(loop.endSeconds.value_or(songSeconds), 0.0, songSeconds);
    // Reversed ends give a negative length and are refused here too. The 1e-9 lets through ends
    // exactly the shortest length apart: in doubles, 0.3 - 0.1 comes out just under 0.2.
    if (active.endSeconds - active.startSeconds < kShortestLoopSeconds - 1e-9) return std::nullopt;
    return active;
}

// Works in both directions: with a target of 1.0 and a step of 0.05, 0.98 goes to 1.0 and 1.2 to
// 1.15. At the target the tempo stays.
double NextTrainerTempo(double tempo, const SpeedTrainer& trainer) {
    if (!trainer.on || trainer.step <= 0.0) return tempo;
    // Rounded as the tempo keys round, so that 70 % in steps of 5 % meets
    // 100 % exactly.
    const double toward = trainer.targetTempo >= tempo
                              ? std::min(trainer.targetTempo, tempo + trainer.step)
                              : std::max(trainer.targetTempo, tempo - trainer.step);
    return std::round(toward * 1e6) / 1e6;
}

LoopOption ParseLoopOption(std::string_view text) {
    const auto bad = [text](const std::string& why) {
        aswf_render::Check(false, "--loop: cannot use '" + std::string(text) + "': " + why);
    };
    // Times are never negative, so the one '-' divides them.
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) {
        bad("expected START-END, such as 1:05-1:12.5 or 12-20");
    }
    LoopOption option;
    option.start = aswf_render::ParseTime("--loop", text.substr(0, dash));
    option.end = aswf_render::ParseTime("--loop", text.substr(dash + 1));
    // A time in seconds and one in frames cannot be compared without the sample rate, so
    // "12-88200f" passes unchecked. Two frame counts are checked for order but not for length.
    if (option.start.inFrames == option.end.inFrames) {
        const bool ordered = option.start.inFrames ? option.end.frames > option.start.frames
                                                   : option.end.seconds > option.start.seconds;
        if (!ordered) bad("the end must come after the start");
        if (!option.start.inFrames &&
            option.end.seconds - option.start.seconds < kShortestLoopSeconds - 1e-9) {
            bad("a loop lasts " + aswf_render::Format("%g", kShortestLoopSeconds) + " s at least");
        }
    }
    return option;
}

std::string LoopWords(const LoopRange& loop, double songSeconds) {
    if (!loop.startSeconds && !loop.endSeconds) return "not set";
    std::string text = LoopClock(loop.startSeconds.value_or(0.0)) + " - " +
                       LoopClock(loop.endSeconds.value_or(songSeconds));
    if (!loop.on) return text + " (off)";
    // Compares the ends before any clamping, since Resolve returns nullopt for reversed and for
    // short loops alike. Ends of 300 and 310 in a song of 200 s get past this, clamp to the same
    // place and read as too short.
    if (loop.endSeconds.value_or(songSeconds) <= loop.startSeconds.value_or(0.0)) {
        return text + " (end before start)";
    }
    if (!Resolve(loop, songSeconds)) return text + " (too short)";
    return text;
}

bool LoopControls::SetStart(double playheadSeconds) {
    loop_.startSeconds = std::max(0.0, playheadSeconds);
    return true;
}

bool LoopControls::SetEnd(double playheadSeconds) {
    loop_.endSeconds = std::max(0.0, playheadSeconds);
    loop_.on = true;
    return true;
}

bool LoopControls::Toggle() {
    loop_.on = !loop_.on;
    return true;
}

bool LoopControls::NudgeStart(double bySeconds) {
    // An unset end stands for the song's own, so there is no stored time to move.
    if (!loop_.startSeconds) return false;
    loop_.startSeconds = std::max(0.0, *loop_.startSeconds + bySeconds);
    return true;
}

bool LoopControls::NudgeEnd(double bySeconds) {
    if (!loop_.endSeconds) return false;
    loop_.endSeconds = std::max(0.0, *loop_.endSeconds + bySeconds);
    return true;
}

}  // namespace aswf_play
