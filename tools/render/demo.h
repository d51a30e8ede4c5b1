// aswf-render --demo DIR: a generated mix and four renders of it, each
// with what was measured in the written file.
#pragma once

#include <string>

#include "cli/console.h"

namespace aswf_render {

// Returns an ExitCode, or kInterrupted.
int RunDemo(const std::string& dir, Console& console);

}  // namespace aswf_render
