// The Windows counterparts of platform_posix.cpp. Paths are the program's
// narrow strings, handed to the ANSI calls as the library takes them.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "cli/interrupt.h"
#include "io/platform.h"

namespace aswf_render::platform {

size_t LibraryPathLimit() { return MAX_PATH - 1; }

namespace {

// So that the messages built from strerror say what went wrong.
int ErrnoFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

HANDLE HandleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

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
            RecordInterrupt(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            RecordInterrupt(SIGTERM);
            Sleep(10000);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

std::FILE* CreateExclusive(const std::string& path) {
    // Not inherited by child processes, which would keep it open and so
    // stop the rename and the removal.
    const int fd = _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) {
        const int error = errno;
        _close(fd);
        std::remove(path.c_str());
        errno = error;
    }
    return file;
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

// rename() in msvcrt refuses an existing target; MoveFileEx replaces it in
// one step, and on the same volume (the temporary lies beside the output)
// it is a rename, not a copy.
bool MoveReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
        0) {
        return true;
    }
    errno = ErrnoFor(GetLastError());
    return false;
}

// Windows has no inode numbers in stat(); a file's identity is its
// volume's serial number with its index on that volume, the same through
// every hard link and every spelling of the path.
bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        // No access asked: metadata only, so that a file open elsewhere,
        // even for writing, still answers.
        const HANDLE handle = CreateFileA(
            paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const BOOL got = GetFileInformationByHandle(handle, &info[i]);
        CloseHandle(handle);
        if (got == 0) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// _isatty() is true for every character device, the NUL device included;
// only a console has a console mode. The progress bar is drawn with VT
// sequences, which a console interprets once asked to (Windows 10 on).
bool IsTerminal(std::FILE* file) {
    const HANDLE handle = HandleOf(file);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return false;
    if (file != stdin) SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

void SetBinaryMode(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }

// long is 32 bits here; the C runtime has its own 64-bit calls.
int SeekTo(std::FILE* file, long long offset, int whence) {
    return _fseeki64(file, offset, whence);
}

long long TellOf(std::FILE* file) { return _ftelli64(file); }

void CatchInterrupts() { SetConsoleCtrlHandler(RecordConsoleEvent, TRUE); }

std::string InterruptHelp() {
    return R"(    On Windows, Ctrl-C and Ctrl-Break stand for SIGINT and closing the
    console window for SIGTERM; the status is then 0xC000013A
    (STATUS_CONTROL_C_EXIT), as for any program ended by Ctrl-C.

)";
}

// What a Windows program ended by Ctrl-C reports to its parent, whichever
// the event.
void EndBySignal(int) {
    std::fflush(nullptr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

const char* WithoutBridgeClause() { return "the Windows aswf-render is built without libsndfile"; }

const char* WithoutBridgeSentence() {
    return "This Windows build of aswf-render is made without libsndfile";
}

}  // namespace aswf_render::platform
