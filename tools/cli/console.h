// Messages and the progress bar share standard error: one lock keeps the
// lines of parallel renders whole, and a message first wipes the bar,
// which is redrawn at its next tick.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace aswf_render {

class Console {
public:
    // Messages start with the program's name.
    Console(bool quiet, bool verbose, std::string program = "aswf-render")
        : quiet_(quiet), verbose_(verbose), program_(std::move(program)) {}

    void Error(const std::string& message);    // always
    void Warning(const std::string& message);  // unless quiet
    void Note(const std::string& message);     // unless quiet
    void Info(const std::string& message);     // unless quiet
    void Detail(const std::string& message);   // only when verbose
    void Output(const std::string& line);      // to standard output

    bool Verbose() const { return verbose_; }

    // Used by the progress display.
    void DrawBar(const std::string& bar);
    void EndBar();

private:
    void WipeBar();
    void Print(std::FILE* stream, const std::string& prefix, const std::string& message);

    std::mutex mutex_;
    bool quiet_;
    bool verbose_;
    bool barShown_ = false;
    std::string program_;
};

// One render's share of the progress, written by its render thread.
struct ProgressSlot {
    std::atomic<long long> framesDone{0};
    std::atomic<long long> framesTotal{0};  // 0 until the file is opened
    std::atomic<int> sampleRate{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> failed{false};
};

// Redraws the bar ten times a second on its own thread, when enabled.
class ProgressDisplay {
public:
    ProgressDisplay(Console& console, std::deque<ProgressSlot>& slots, bool enabled);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void Stop();

private:
    void Run();
    std::string Line() const;

    Console& console_;
    std::deque<ProgressSlot>& slots_;
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// True when standard error is a terminal.
bool StderrIsTerminal();

// The text as it may go to a terminal: names come from anywhere, and a
// control character or an escape sequence in one would act on the
// terminal instead of showing. Each such byte, and each byte that is not
// part of a UTF-8 character, shows as \xHH; line breaks and tabs stay.
std::string SafeText(const std::string& text);

}  // namespace aswf_render
