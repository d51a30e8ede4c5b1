#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "cli/interrupt.h"
#include "io/platform.h"

namespace aswf_render::platform {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }

std::string PathText(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

// PATH_MAX counts the terminating null byte, which a std::string's size does not.
size_t LibraryPathLimit() { return PATH_MAX - 1; }

// A path of exactly the limit still passes; why is written only when the result is empty.
std::string LibraryPath(const std::string& path, std::string& why) {
    if (path.size() > LibraryPathLimit()) {
        why = "the path is longer than the library accepts (" + std::to_string(LibraryPathLimit()) +
              " bytes)";
        return "";
    }
    return path;
}

void WriteText(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string NameKey(const std::string& name) { return name; }

std::string ReservedNameRefusal(const std::string&) { return ""; }

void KeepAttributes(std::FILE* staged, const std::string& replaced) {
    struct stat old = {};
    // A missing target, or one that is not a regular file, such as a device or pipe, has no
    // attributes worth copying.
    if (stat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    const int fd = fileno(staged);
    // Only root may give a file away; others keep at least its group,
    // when they are in it. The set-id bits stay behind: the content is new.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // Unlike the mode given to open, this one is not reduced by the umask. The mask also drops the
    // file type bits: 0104755 becomes 0755.
    fchmod(fd, old.st_mode & 0777);
}

// Relies on the /proc link that Linux provides; where it cannot be read, the result is empty and
// CommandName falls back to the bare name.
std::string ProgramPath() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

std::string CommandName() {
    const std::string self = ProgramPath();
    const char* path = std::getenv("PATH");
    // Walks PATH one colon-separated entry at a time. An empty entry means the current folder, so
    // "/usr/bin::/opt" tries /usr/bin, then ".", then /opt; an unset PATH counts as one empty
    // entry. Without the program's own path there is nothing to compare, and the loop is skipped.
    for (std::string_view rest = path != nullptr ? path : ""; !self.empty();) {
        const size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        // The first aswf-render on PATH is the one a shell runs.
        const std::string candidate = (folder.empty() ? "." : folder) + "/aswf-render";
        // The first executable match settles the answer: if it is some other file, the bare name
        // would start the wrong program, so the full path is returned.
        if (access(candidate.c_str(), X_OK) == 0) {
            return SameFile(candidate, self) ? "aswf-render" : self;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return self.empty() ? "aswf-render" : self;
}

std::string ShellWord(const std::string& word) {
    // An empty word needs quotes as well, or it would vanish from the command line.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_./:=+,%@") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    // Nothing is special between single quotes except the quote itself, so each one closes the
    // quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// O_EXCL makes the check and the creation a single step, so two processes cannot both create the
// same name. O_CLOEXEC closes the descriptor in any program this process executes.
std::FILE* CreateExclusive(const std::string& path) {
    // Mode 0666: the umask applies as it would to any new file.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
        // Closing and removing may change errno, so the cause is kept and put back. The removal
        // leaves no empty file behind.
        const int error = errno;
        close(fd);
        std::remove(path.c_str());
        errno = error;
    }
    return file;
}

// The order matters: fflush hands the stdio buffer to the system, and only then can fsync put
// those bytes on disk.
bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

// rename swaps the name in one step, so others see either the old file or the new one. It fails
// with EXDEV across file systems.
bool MoveReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

void SetBinaryMode(std::FILE*) {}

int SeekTo(std::FILE* file, long long offset, int whence) {
    // Stops the build where long is 32 bits, rather than letting the cast cut offsets past 2 GiB.
    static_assert(sizeof(long) >= sizeof(long long), "std::fseek takes a 64-bit offset here");
    return std::fseek(file, static_cast<long>(offset), whence);
}

long long TellOf(std::FILE* file) { return std::ftell(file); }

namespace {

void RemoveListed(const char* path) { unlink(path); }

// Ends the process at once by the signal being handled, after undoing what
// must not outlive it. Only system calls from here on.
[[noreturn]] void EndAtOnce(int signal) {
    RestoreTerminalAtOnce();
    ForEachListedTemporary(RemoveListed);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

extern "C" void CatchSignal(int signal) {
    if ((signal == SIGINT || signal == SIGTERM) && RecordInterrupt(signal)) return;
    EndAtOnce(signal);
}

// The signals whose default action ends the process, SIGKILL aside (and
// the real-time ones, added at run time).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

void Catch(int signal, const struct sigaction& action) {
    // A signal the program was started with ignored stays ignored (nohup's
    // SIGHUP, a background job's SIGINT), and one that something loaded
    // before main handles (a sanitizer's runtime) stays its.
    struct sigaction before = {};
    if (sigaction(signal, nullptr, &before) != 0) return;
    if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) return;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchInterrupts() {
    // Without SA_RESTART, so that a read of standard input waiting for
    // bytes that never come returns and the copy loop sees the signal.
    // Every other signal waits while a handler runs, so that one ending
    // the process at once finishes undoing first.
    struct sigaction action = {};
    action.sa_handler = CatchSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : kEndingSignals) Catch(signal, action);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Catch(signal, action);
}

std::string InterruptHelp() { return ""; }

void EndBySignal(int signal) {
    // The default action must be back first, or raise would merely call CatchSignal and return.
    // _Exit serves if the signal does not end the process, for instance because it is blocked, and
    // uses the shell's convention: SIGINT (2) gives 130.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

const char* WithoutBridgeClause() { return "this aswf-render was built without libsndfile"; }

const char* WithoutBridgeSentence() { return "This aswf-render was built without libsndfile"; }

}  // namespace aswf_render::platform
