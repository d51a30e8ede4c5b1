// How signals end the programs. SIGINT and SIGTERM end them cleanly: the
// handler only records the signal, the loops notice it between requests
// (the player fades out) and remove their temporary files, and main then
// ends the process by the same signal. Every other signal that would end
// the process (SIGHUP from a closed terminal, SIGPIPE, SIGQUIT, SIGUSR1,
// a fault), and a second SIGINT or SIGTERM, ends it at once: its handler
// can only make system calls, so what must not outlive the process is
// prepared here beforehand, for it to undo without allocating: the
// temporaries' names, and how to give the terminal back.
#pragma once

#include <string>

namespace aswf_render {

void InstallInterruptHandlers();

// Called by the platform's handler with SIGINT or SIGTERM; safe in a
// signal handler. False when a signal was already recorded.
bool RecordInterrupt(int signal);

// What --help says of interruptions beyond SIGINT and SIGTERM; "" where
// those are all there is.
std::string InterruptHelp();

// The signal received, or 0.
int PendingSignal();

// Ends the process by the recorded signal with its default action, so the
// parent sees an interrupted program, not one that merely failed.
[[noreturn]] void ReraisePendingSignal();

// A temporary file's name, listed for a handler that ends the process at
// once to remove. List it before the file is created and unlist it after
// the file is removed or renamed, so that the file never exists unlisted.
class ListedTemporary {
public:
    ListedTemporary() = default;
    ~ListedTemporary() { Unlist(); }
    ListedTemporary(const ListedTemporary&) = delete;
    ListedTemporary& operator=(const ListedTemporary&) = delete;

    // Lists path in place of what was listed; a path too long for the
    // list's room stays unlisted.
    void List(const std::string& path);
    void Unlist();

    struct Entry;

private:
    Entry* entry_ = nullptr;
};

// Calls remove with each listed name. Safe in a signal handler (no lock,
// no allocation); remove must be too.
void ForEachListedTemporary(void (*remove)(const char* path));

// What gives the terminal back, run by a handler that ends the process at
// once, or nullptr; restore must be safe in a signal handler.
void SetTerminalRestorer(void (*restore)());
void RestoreTerminalAtOnce();

}  // namespace aswf_render
