// SIGINT and SIGTERM end a render cleanly: the handler only records the
// signal, the render loops notice it between requests and remove their
// temporary files, and main then ends the process by the same signal.
#pragma once

#include <string>

namespace aswf_render {

void InstallInterruptHandlers();

// Called by the platform's handler with SIGINT or SIGTERM; safe in a
// signal handler.
void RecordInterrupt(int signal);

// What --help says of interruptions beyond SIGINT and SIGTERM; "" where
// those are all there is.
std::string InterruptHelp();

// The signal received, or 0.
int PendingSignal();

// Ends the process by the recorded signal with its default action, so the
// parent sees an interrupted program, not one that merely failed.
[[noreturn]] void ReraisePendingSignal();

}  // namespace aswf_render
