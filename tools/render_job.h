// One input rendered to one output through its own library handle.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "exit_codes.h"
#include "options.h"

namespace aswf_render {

// Frames asked of the library per request: memory stays constant however
// long the file is.
inline constexpr int kRequestFrames = 4096;

// Returned when a signal stopped the render; main ends by that signal.
inline constexpr int kInterrupted = -1;

// Renders inPath to outPath. allInputs are every input of the run: the
// output may be none of them, under any name. Reports errors on the
// console and returns an ExitCode, or kInterrupted.
int RenderFile(const Settings& settings, const std::string& inPath, const std::string& outPath,
               const std::vector<std::string>& allInputs, ProgressSlot& progress, Console& console);

// Output frames for sourceFrames of input at a tempo: the duration
// divides by the tempo, rounded up to a whole frame.
long long OutputFrames(long long sourceFrames, double tempo);

}  // namespace aswf_render
