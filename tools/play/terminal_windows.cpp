// The Windows console as the player's terminal. Keys come from the
// console's input records (ReadConsoleInputW), whatever the console's
// version, and are turned into the bytes a terminal sends for them, so
// that one table (keys.cpp) reads both. The screen is drawn with the same
// escape sequences as on a terminal where the console interprets them
// (Windows 10 and later); elsewhere by moving the console's cursor.
// Ctrl-C and Ctrl-Break stay the console's events, which the platform's
// handler turns into SIGINT (io/platform_windows.cpp).
#include <windows.h>

#include <atomic>
#include <iterator>

#include "cli/interrupt.h"
#include "play/terminal.h"

namespace aswf_play {

namespace {

constexpr wchar_t kEnter[] = L"\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr wchar_t kLeave[] = L"\x1b[?25h\x1b[?1049l";

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(wide > 0 ? wide : 0), L'\0');
    if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

void WriteAll(HANDLE out, const wchar_t* text, size_t length) {
    while (length > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(length < 4096 ? length : 4096);
        if (WriteConsoleW(out, text, chunk, &written, nullptr) == 0 || written == 0) return;
        text += written;
        length -= written;
    }
}

// The bytes a terminal sends for a key, or "" for a key the player has no
// use for (Shift alone, function keys...).
std::string KeyBytes(const KEY_EVENT_RECORD& key) {
    // Shift, Alt or Ctrl with an arrow is the fine step, as a terminal's
    // "ESC [ 1 ; 2 A" is.
    const bool modified =
        (key.dwControlKeyState & (SHIFT_PRESSED | LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED |
                                  LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    switch (key.wVirtualKeyCode) {
        case VK_UP:
            return modified ? "\x1b[1;2A" : "\x1b[A";
        case VK_DOWN:
            return modified ? "\x1b[1;2B" : "\x1b[B";
        case VK_RIGHT:
            return "\x1b[C";
        case VK_LEFT:
            return "\x1b[D";
        case VK_HOME:
            return "\x1b[H";
        case VK_PRIOR:
            return "\x1b[5~";
        case VK_NEXT:
            return "\x1b[6~";
        default:
            break;
    }
    const wchar_t c = key.uChar.UnicodeChar;
    // The keys are ASCII; anything else is no key of the player's.
    if (c > 0 && c < 0x80) return std::string(1, static_cast<char>(c));
    return "";
}

// What a handler that ends the process at once gives back: the modes are
// copied before the handles are published.
DWORD inputModeAtOnce = 0;
DWORD outputModeAtOnce = 0;
std::atomic<HANDLE> inputAtOnce{nullptr};
std::atomic<HANDLE> outputAtOnce{nullptr};

void RestoreAtOnce() {
    const HANDLE in = inputAtOnce.load();
    const HANDLE out = outputAtOnce.load();
    if (in == nullptr || out == nullptr) return;
    DWORD written = 0;
    WriteConsoleW(out, kLeave, static_cast<DWORD>(std::size(kLeave) - 1), &written, nullptr);
    SetConsoleMode(in, inputModeAtOnce);
    SetConsoleMode(out, outputModeAtOnce);
}

}  // namespace

struct Terminal::Saved {
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    bool escapes = false;    // the console interprets escape sequences
    bool alternate = false;  // the screen was cleared for the player
    SHORT drawnLines = 0;    // lines drawn last time, without escapes
    CONSOLE_CURSOR_INFO cursor{};
};

// The console itself, as /dev/tty is the terminal: standard input and
// output may be redirected while the player still has a console.
Terminal::Terminal() {
    auto saved = std::make_unique<Saved>();
    saved->in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    saved->out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (saved->in == INVALID_HANDLE_VALUE || saved->out == INVALID_HANDLE_VALUE ||
        GetConsoleMode(saved->in, &saved->inputMode) == 0 ||
        GetConsoleMode(saved->out, &saved->outputMode) == 0) {
        if (saved->in != INVALID_HANDLE_VALUE) CloseHandle(saved->in);
        if (saved->out != INVALID_HANDLE_VALUE) CloseHandle(saved->out);
        return;
    }
    saved_ = std::move(saved);
    fd_ = 0;
    inputModeAtOnce = saved_->inputMode;
    outputModeAtOnce = saved_->outputMode;
    inputAtOnce.store(saved_->in);
    outputAtOnce.store(saved_->out);
    aswf_render::SetTerminalRestorer(RestoreAtOnce);
    // Keys one by one, unechoed; Ctrl-C stays an event (processed input),
    // and no selection with the mouse (quick edit) can stall the screen.
    const DWORD input =
        (saved_->inputMode &
         ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE |
                             ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT)) |
        ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;
    if (SetConsoleMode(saved_->in, input) != 0) raw_ = true;
    saved_->escapes = SetConsoleMode(saved_->out, saved_->outputMode | ENABLE_PROCESSED_OUTPUT |
                                                      ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    FlushConsoleInputBuffer(saved_->in);
    if (saved_->escapes) {
        WriteAll(saved_->out, kEnter, std::size(kEnter) - 1);
    } else {
        GetConsoleCursorInfo(saved_->out, &saved_->cursor);
        CONSOLE_CURSOR_INFO hidden = saved_->cursor;
        hidden.bVisible = FALSE;
        SetConsoleCursorInfo(saved_->out, &hidden);
    }
    saved_->alternate = true;
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
    if (fd_ < 0) return;
    inputAtOnce.store(nullptr);
    outputAtOnce.store(nullptr);
    if (saved_->alternate) {
        if (saved_->escapes) {
            WriteAll(saved_->out, kLeave, std::size(kLeave) - 1);
        } else {
            SetConsoleCursorInfo(saved_->out, &saved_->cursor);
            WriteAll(saved_->out, L"\r\n", 2);
        }
    }
    if (raw_) SetConsoleMode(saved_->in, saved_->inputMode);
    SetConsoleMode(saved_->out, saved_->outputMode);
    // Keys typed at the player are not the shell's.
    FlushConsoleInputBuffer(saved_->in);
    CloseHandle(saved_->in);
    CloseHandle(saved_->out);
    fd_ = -1;
}

std::vector<Key> Terminal::ReadKeys(int timeoutMs) {
    if (fd_ < 0) return {};
    std::string bytes;
    if (WaitForSingleObject(saved_->in, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
        INPUT_RECORD records[64];
        DWORD waiting = 0, got = 0;
        if (GetNumberOfConsoleInputEvents(saved_->in, &waiting) != 0 && waiting > 0 &&
            ReadConsoleInputW(saved_->in, records, static_cast<DWORD>(std::size(records)), &got) !=
                0) {
            for (DWORD i = 0; i < got; ++i) {
                if (records[i].EventType != KEY_EVENT) continue;
                const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
                if (!key.bKeyDown) continue;
                const std::string one = KeyBytes(key);
                for (WORD n = 0; n < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++n) {
                    bytes += one;
                }
            }
        }
    }
    // Whole keys only: nothing is cut short here.
    return TakeKeys(bytes, true);
}

void Terminal::Draw(const std::vector<std::string>& lines) {
    if (fd_ < 0) return;
    if (saved_->escapes) {
        std::string frame = "\x1b[H";
        for (const std::string& line : lines) frame += line + "\x1b[K\r\n";
        frame += "\x1b[J";
        const std::wstring wide = Widen(frame);
        WriteAll(saved_->out, wide.data(), wide.size());
        return;
    }
    // Without escape sequences: each line from the window's top left,
    // padded to the width so that it covers the last frame's.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(saved_->out, &info) == 0) return;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    SHORT row = info.srWindow.Top;
    for (const std::string& line : lines) {
        SetConsoleCursorPosition(saved_->out, COORD{info.srWindow.Left, row++});
        std::wstring wide = Widen(line);
        if (static_cast<int>(wide.size()) < width - 1)
            wide.resize(static_cast<size_t>(width - 1), L' ');
        WriteAll(saved_->out, wide.data(), wide.size());
    }
    for (SHORT n = static_cast<SHORT>(lines.size()); n < saved_->drawnLines; ++n) {
        SetConsoleCursorPosition(saved_->out, COORD{info.srWindow.Left, row++});
        const std::wstring blank(static_cast<size_t>(width > 1 ? width - 1 : 0), L' ');
        WriteAll(saved_->out, blank.data(), blank.size());
    }
    saved_->drawnLines = static_cast<SHORT>(lines.size());
}

int Terminal::Columns() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (fd_ >= 0 && GetConsoleScreenBufferInfo(saved_->out, &info) != 0) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) return width;
    }
    return 80;
}

}  // namespace aswf_play
