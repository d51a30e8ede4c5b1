#include "cli/interrupt.h"

#include <atomic>

#include "io/platform.h"

namespace aswf_render {

namespace {

// The one piece of process-wide state: a signal handler can reach nothing
// else. A lock-free atomic is safe to store from the handler and to read
// from every render thread.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void InstallInterruptHandlers() { platform::CatchInterrupts(); }

void RecordInterrupt(int signal) { pendingSignal.store(signal); }

std::string InterruptHelp() { return platform::InterruptHelp(); }

int PendingSignal() { return pendingSignal.load(); }

void ReraisePendingSignal() { platform::EndBySignal(pendingSignal.load()); }

}  // namespace aswf_render
