#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cli/interrupt.h"
#include "play/terminal.h"

namespace aswf_play {

namespace {

// The alternate screen keeps the shell's lines for after; the cursor is
// hidden while the screen is drawn.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char kLeave[] = "\x1b[?25h\x1b[?1049l";

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The terminal as a signal handler gives it back when a signal ends the
// player at once: the settings are copied before the descriptor is
// published, and it is withdrawn before it is closed.
termios settingsAtOnce;
std::atomic<int> terminalAtOnce{-1};

void RestoreAtOnce() {
    const int fd = terminalAtOnce.load();
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = write(fd, kLeave, sizeof kLeave - 1);
    tcsetattr(fd, TCSANOW, &settingsAtOnce);
}

}  // namespace

struct Terminal::Saved {
    termios settings;
};

Terminal::Terminal() {
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    saved_ = std::make_unique<Saved>();
    if (tcgetattr(fd_, &saved_->settings) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    settingsAtOnce = saved_->settings;
    terminalAtOnce.store(fd_);
    aswf_render::SetTerminalRestorer(RestoreAtOnce);
    termios raw = saved_->settings;
    // Keys one by one, unechoed. Ctrl-C still interrupts (a signal the
    // player handles) and Ctrl-\ quits at once; Ctrl-Z does nothing, since
    // a player stopped in the background would leave the terminal in this
    // mode.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (tcsetattr(fd_, TCSANOW, &raw) == 0) raw_ = true;
    WriteAll(fd_, kEnter);
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
    if (fd_ < 0) return;
    WriteAll(fd_, kLeave);
    if (raw_) tcsetattr(fd_, TCSANOW, &saved_->settings);
    terminalAtOnce.store(-1);
    close(fd_);
    fd_ = -1;
}

std::vector<Key> Terminal::ReadKeys(int timeoutMs) {
    if (fd_ < 0) return {};
    pollfd wait{fd_, POLLIN, 0};
    const int ready = poll(&wait, 1, timeoutMs);
    char bytes[64];
    ssize_t got = 0;
    if (ready > 0) got = read(fd_, bytes, sizeof bytes);
    if (got > 0) pending_.append(bytes, static_cast<size_t>(got));
    // An escape sequence arrives in one write; the rest of one cut short
    // by the read comes at once, so a pause with a part left means a lone
    // Escape.
    return TakeKeys(pending_, got <= 0);
}

void Terminal::Draw(const std::vector<std::string>& lines) {
    if (fd_ < 0) return;
    std::string frame = "\x1b[H";
    for (const std::string& line : lines) frame += line + "\x1b[K\r\n";
    frame += "\x1b[J";
    WriteAll(fd_, frame);
}

int Terminal::Columns() const {
    winsize size{};
    if (fd_ >= 0 && ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace aswf_play
