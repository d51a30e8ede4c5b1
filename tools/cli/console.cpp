/*
 * Prints messages and a progress bar on one terminal without garbling either. Print, DrawBar and
 * EndBar share one mutex, which also guards barShown_, the record of whether a bar has to be wiped
 * before the next message. ProgressDisplay polls the render threads' atomic slots from a thread of
 * its own, turns them into a line of text and hands that to Console. Stop ends this thread before
 * it draws the last bar, and the destructor calls Stop as well.
 */
#include "cli/console.h"

#include <cmath>
#include <cstdio>

#include "cli/utf8.h"
#include "io/platform.h"

namespace aswf_render {

// The caller must hold mutex_, as Print does; locking it here again would deadlock.
void Console::WipeBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", stderr);
    barShown_ = false;
}

std::string SafeText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8CharLength(text, i);
        // U+0080 to U+009F are the C1 controls, CSI among them.
        const bool control =
            (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F ||
            (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        // Only one byte is consumed here, so a two-byte C1 control takes two rounds: C2 9B gives
        // \xC2, then 9B on its own is no character and gives \x9B.
        if (length == 0 || control) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

void Console::Print(std::FILE* stream, const std::string& prefix, const std::string& message) {
    std::lock_guard lock(mutex_);
    // Wiped for standard output too, since both streams may show on the same terminal.
    WipeBar();
    platform::WriteText(stream, prefix + SafeText(message) + "\n");
    std::fflush(stream);
}

void Console::Error(const std::string& message) { Print(stderr, program_ + ": ", message); }

void Console::Warning(const std::string& message) {
    if (!quiet_) Print(stderr, program_ + ": warning: ", message);
}

void Console::Note(const std::string& message) {
    if (!quiet_) Print(stderr, program_ + ": note: ", message);
}

void Console::Info(const std::string& message) {
    if (!quiet_) Print(stderr, program_ + ": ", message);
}

void Console::Detail(const std::string& message) {
    if (verbose_) Print(stderr, "", message);
}

void Console::Output(const std::string& line) { Print(stdout, "", line); }

void Console::DrawBar(const std::string& bar) {
    std::lock_guard lock(mutex_);
    // The closing escape clears what a longer earlier bar left on the right.
    std::fprintf(stderr, "\r%s\033[K", bar.c_str());
    std::fflush(stderr);
    barShown_ = true;
}

void Console::EndBar() {
    std::lock_guard lock(mutex_);
    if (barShown_) std::fputs("\n", stderr);
    barShown_ = false;
}

bool StderrIsTerminal() { return platform::IsTerminal(stderr); }

ProgressDisplay::ProgressDisplay(Console& console, std::deque<ProgressSlot>& slots, bool enabled)
    : console_(console), slots_(slots), started_(std::chrono::steady_clock::now()) {
    if (enabled) thread_ = std::thread([this] { Run(); });
}

ProgressDisplay::~ProgressDisplay() { Stop(); }

void ProgressDisplay::Stop() {
    // No thread means the display was disabled or has already stopped, so a second call, such as
    // the destructor's, does nothing.
    if (!thread_.joinable()) return;
    {
        // Set under the lock so that Run cannot miss it between testing and sleeping, and released
        // before the join because Run needs the mutex to wake.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    console_.DrawBar(Line());
    console_.EndBar();
}

void ProgressDisplay::Run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
        console_.DrawBar(Line());
    }
}

std::string ProgressDisplay::Line() const {
    // Each file weighs the same; audio seconds give the rate whatever the
    // files' sample rates.
    double fraction = 0.0;
    double audioSeconds = 0.0;
    size_t finished = 0;
    // One of two files finished and the other at 50 of 200 frames gives (1 + 0.25) / 2 = 0.625:
    // 62% and 18 of 30 marks. After 25 seconds that leaves 25 * 0.375 / 0.625 = 15 seconds.
    for (const ProgressSlot& slot : slots_) {
        const long long total = slot.framesTotal.load();
        const long long done = slot.framesDone.load();
        const int rate = slot.sampleRate.load();
        if (slot.finished.load()) {
            fraction += 1.0;
            ++finished;
        } else if (total > 0) {
            fraction += static_cast<double>(done) / static_cast<double>(total);
        }
        if (rate > 0) audioSeconds += static_cast<double>(done) / rate;
    }
    if (!slots_.empty()) fraction /= static_cast<double>(slots_.size());
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();

    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar = "[";
    for (int i = 0; i < kWidth; ++i) bar += i < filled ? '#' : '.';
    bar += "]";
    char text[160];
    const int wholeSeconds = static_cast<int>(elapsed);
    std::snprintf(text, sizeof text, " %3d%%", static_cast<int>(fraction * 100.0));
    bar += text;
    if (slots_.size() > 1) {
        std::snprintf(text, sizeof text, "  %zu/%zu files", finished, slots_.size());
        bar += text;
    }
    std::snprintf(text, sizeof text, "  %d:%02d elapsed", wholeSeconds / 60, wholeSeconds % 60);
    bar += text;
    // The rest at the pace so far, once there is a pace to go by.
    if (fraction > 0.0 && fraction < 1.0 && elapsed > 0.0) {
        const double left = elapsed * (1.0 - fraction) / fraction;
        // Capped because converting a double beyond int's range is undefined.
        const int leftSeconds = left < 1e7 ? static_cast<int>(std::ceil(left)) : 9999999;
        std::snprintf(text, sizeof text, "  %d:%02d left", leftSeconds / 60, leftSeconds % 60);
        bar += text;
    }
    if (elapsed > 0.0) {
        std::snprintf(text, sizeof text, "  %.1fx real time", audioSeconds / elapsed);
        bar += text;
    }
    return bar;
}

}  // namespace aswf_render
