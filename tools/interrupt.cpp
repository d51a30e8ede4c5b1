#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#if !defined(_WIN32)
#include <signal.h>
#endif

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
#if defined(_WIN32)
    std::signal(SIGINT, RecordSignal);
    std::signal(SIGTERM, RecordSignal);
#else
    // Without SA_RESTART, so that a read of standard input waiting for
    // bytes that never come returns and the copy loop sees the signal.
    struct sigaction action = {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int PendingSignal() { return pendingSignal.load(); }

void ReraisePendingSignal() {
    const int signal = pendingSignal.load();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace aswf_render
