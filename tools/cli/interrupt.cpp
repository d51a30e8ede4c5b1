#include "cli/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

namespace aswf_render {

namespace {

// The one piece of process-wide state: a signal handler can reach nothing
// else. A lock-free atomic is safe to store from the handler and to read
// from every render thread.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

#if defined(_WIN32)
// Windows calls this on a thread of its own. Ctrl-C and Ctrl-Break stand
// for SIGINT; closing the console, logging off and shutting down for
// SIGTERM. For those the system ends the process as soon as the handler
// returns, so the handler waits instead: main ends the process, this
// thread with it, once the render loops have removed their temporaries,
// within the few seconds the system allows.
BOOL WINAPI RecordConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            pendingSignal.store(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            pendingSignal.store(SIGTERM);
            Sleep(10000);
            return FALSE;
        default:
            return FALSE;
    }
}
#else
extern "C" void RecordSignal(int signal) { pendingSignal.store(signal); }
#endif

}  // namespace

void InstallInterruptHandlers() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(RecordConsoleEvent, TRUE);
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

std::string InterruptHelp() {
#if defined(_WIN32)
    return R"(    On Windows, Ctrl-C and Ctrl-Break stand for SIGINT and closing the
    console window for SIGTERM; the status is then 0xC000013A
    (STATUS_CONTROL_C_EXIT), as for any program ended by Ctrl-C.

)";
#else
    return "";
#endif
}

int PendingSignal() { return pendingSignal.load(); }

void ReraisePendingSignal() {
#if defined(_WIN32)
    // What a Windows program ended by Ctrl-C reports to its parent.
    std::fflush(nullptr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
#else
    const int signal = pendingSignal.load();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
#endif
}

}  // namespace aswf_render
