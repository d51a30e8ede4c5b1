// The practice loop: a stretch of the song played over and over, and the
// speed trainer that raises the tempo a step on each repeat. The loop's
// ends are places in the song (seconds of the file), never output
// positions, so a change of tempo or key keeps it on the same bars.
//
// What the keys do to the loop lives here, in the screen's thread; the
// feeder (feeder.h) is handed the result and plays it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/units.h"

namespace aswf_play {

// Shorter loops are refused: the join's crossfade and the run-in of the
// handle that plays the start need room, and nobody practises less.
inline constexpr double kShortestLoopSeconds = 0.2;
// What A and B move an end by.
inline constexpr double kLoopNudgeSeconds = 0.1;

struct LoopRange {
    std::optional<double> startSeconds;  // unset: the song's start
    std::optional<double> endSeconds;    // unset: the song's end
    bool on = false;
};

// The loop as the feeder plays it: both ends in the song's seconds, within
// the song, at least kShortestLoopSeconds apart; nullopt when it is off or
// its ends make no loop.
struct ActiveLoop {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};
std::optional<ActiveLoop> Resolve(const LoopRange& loop, double songSeconds);

struct SpeedTrainer {
    bool on = false;
    double targetTempo = 1.0;
    double step = 0.05;  // a ratio of tempo, always above 0
};

// The tempo of the next repeat: a step towards the target, never past it.
double NextTrainerTempo(double tempo, const SpeedTrainer& trainer);

// --loop START-END, both in the renderer's time units ("1:05-1:12.5",
// "12-20", "44100f-88200f"). Throws ToolError(kExitUsage).
struct LoopOption {
    aswf_render::TimeSpec start;
    aswf_render::TimeSpec end;
};
LoopOption ParseLoopOption(std::string_view text);

// The loop's ends as the screen shows them: "1:05.0 - 1:12.5".
std::string LoopWords(const LoopRange& loop, double songSeconds);

// The loop keys: a and b set an end at the playhead (b also turns the loop
// on), l turns it on and off, A and B move an end earlier by
// kLoopNudgeSeconds. Each returns whether the loop changed.
class LoopControls {
public:
    explicit LoopControls(const LoopRange& initial = {}) : loop_(initial) {}

    bool SetStart(double playheadSeconds);
    bool SetEnd(double playheadSeconds);
    bool Toggle();
    bool NudgeStart(double bySeconds);
    bool NudgeEnd(double bySeconds);

    const LoopRange& Loop() const { return loop_; }

private:
    LoopRange loop_;
};

}  // namespace aswf_play
