#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace aswf_render {

namespace {

// The one piece of process-wide state: a signal handler can reach nothing
// else. A lock-free atomic is safe to store from the handler and to read
// from every render thread.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RecordSignal(int signal) { pendingSignal.store(signal); }

}  // namespace

void InstallInterruptHandlers() {
    std::signal(SIGINT, RecordSignal);
    std::signal(SIGTERM, RecordSignal);
}

int PendingSignal() { return pendingSignal.load(); }

void ReraisePendingSignal() {
    const int signal = pendingSignal.load();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace aswf_render
