#include "cli/interrupt.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "io/platform.h"

namespace aswf_render {

// Entries are never freed, only reused: a handler walking the list may be
// reading one at any moment. There are as many as temporaries ever
// existed at once, a few per render.
struct ListedTemporary::Entry {
    // Room for any path the system takes (PATH_MAX on Linux).
    static constexpr size_t kPathBytes = 4096;

    std::atomic<bool> live{false};  // path names a temporary
    bool taken = false;             // owned by a ListedTemporary; under the mutex
    Entry* next = nullptr;          // set once, before the entry is published
    char path[kPathBytes] = {};
};

namespace {

// A lock-free atomic is safe to store from a handler and to read from
// every render thread.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<ListedTemporary::Entry*> listed{nullptr};
std::mutex listing;  // between threads listing; a handler takes no lock

std::atomic<void (*)()> terminalRestorer{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

}  // namespace

void InstallInterruptHandlers() { platform::CatchInterrupts(); }

bool RecordInterrupt(int signal) {
    int none = 0;
    return pendingSignal.compare_exchange_strong(none, signal);
}

std::string InterruptHelp() { return platform::InterruptHelp(); }

int PendingSignal() { return pendingSignal.load(); }

void ReraisePendingSignal() { platform::EndBySignal(pendingSignal.load()); }

void ListedTemporary::List(const std::string& path) {
    Unlist();
    if (path.size() >= Entry::kPathBytes) return;
    std::lock_guard lock(listing);
    Entry* entry = listed.load();
    while (entry != nullptr && entry->taken) entry = entry->next;
    if (entry == nullptr) {
        entry = new Entry;
        entry->next = listed.load();
        listed.store(entry);
    }
    entry->taken = true;
    // An entry being reused may still be read by a handler that saw it
    // live: the name it then reads mixes two temporaries' random names,
    // which names no file.
    std::memcpy(entry->path, path.c_str(), path.size() + 1);
    entry->live.store(true);
    entry_ = entry;
}

void ListedTemporary::Unlist() {
    if (entry_ == nullptr) return;
    entry_->live.store(false);
    std::lock_guard lock(listing);
    entry_->taken = false;
    entry_ = nullptr;
}

void ForEachListedTemporary(void (*remove)(const char* path)) {
    for (ListedTemporary::Entry* entry = listed.load(); entry != nullptr; entry = entry->next) {
        if (entry->live.load()) remove(entry->path);
    }
}

void SetTerminalRestorer(void (*restore)()) { terminalRestorer.store(restore); }

void RestoreTerminalAtOnce() {
    if (void (*restore)() = terminalRestorer.load()) restore();
}

}  // namespace aswf_render
