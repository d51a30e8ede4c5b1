// The Windows counterparts of platform_posix.cpp. The program holds paths
// as UTF-8 and opens its own files through the wide calls, so that any
// name works; the library, whose contract is a narrow path in the ANSI code
// page, is handed a spelling it can open (LibraryPath).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <optional>

#include "cli/interrupt.h"
#include "io/platform.h"

namespace aswf_render::platform {

namespace {

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(wide > 0 ? wide : 0), L'\0');
    if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

std::string Narrow(const std::wstring& text, UINT codePage = CP_UTF8) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    }
    return out;
}

// The text in the ANSI code page, when every character has its own code
// there: a best-fit stand-in ('a' for 'ā') would name another file.
std::optional<std::string> InAnsiCodePage(const std::wstring& text) {
    BOOL lossy = FALSE;
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                          0, nullptr, &lossy);
    if (bytes <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, out.data(), bytes, nullptr,
                        &lossy);
    if (lossy) return std::nullopt;
    return out;
}

}  // namespace

// msvcrt's own parse of the wide command line, the one wmain is given.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int globbing,
                              int* newMode);

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0, newMode = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    if (__wgetmainargs(&count, &wide, &environment, 0, &newMode) != 0 || wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
    return arguments;
}

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(Widen(path)); }

std::string PathText(const std::filesystem::path& path) { return Narrow(path.wstring()); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool RemoveFile(const std::string& path) { return _wremove(Widen(path).c_str()) == 0; }

size_t LibraryPathLimit() { return MAX_PATH - 1; }

std::string LibraryPath(const std::string& path, std::string& why) {
    const std::wstring wide = Widen(path);
    const std::optional<std::string> ansi = InAnsiCodePage(wide);
    if (ansi && ansi->size() <= LibraryPathLimit()) return *ansi;
    // The short name of every folder and of the file: ASCII, and short.
    std::wstring shortName(MAX_PATH, L'\0');
    DWORD length = GetShortPathNameW(wide.c_str(), shortName.data(), MAX_PATH);
    if (length >= MAX_PATH) {
        shortName.resize(length);
        length = GetShortPathNameW(wide.c_str(), shortName.data(), length);
    }
    shortName.resize(length < shortName.size() ? length : 0);
    const std::optional<std::string> spelled =
        shortName.empty() ? std::nullopt : InAnsiCodePage(shortName);
    if (spelled && spelled->size() <= LibraryPathLimit()) return *spelled;
    why = ansi ? "the path is longer than the library accepts (" +
                     std::to_string(LibraryPathLimit()) + " bytes)"
               : "the library opens paths in the ANSI code page (" + std::to_string(GetACP()) +
                     "), which cannot spell this one";
    why +=
        ", and the file system gives the file no short (8.3) name that would do; move or "
        "rename it";
    return "";
}

void WriteText(std::FILE* stream, const std::string& text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
        std::fflush(stream);
        const std::wstring wide = Widen(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string CommandName() {
    const std::string self = ProgramPath();
    std::wstring found(MAX_PATH, L'\0');
    wchar_t* name = nullptr;
    // Where cmd would find aswf-render: the current folder, then PATH.
    const DWORD length =
        SearchPathW(nullptr, L"aswf-render.exe", nullptr, MAX_PATH, found.data(), &name);
    if (length > 0 && length < MAX_PATH) {
        found.resize(length);
        if (!self.empty() && SameFile(Narrow(found), self)) return "aswf-render";
    }
    return self.empty() ? "aswf-render" : self;
}

// cmd's reading: double quotes around a word with spaces or its special
// characters; a path holds no double quote.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_of(" \t&|<>^()%!\"'") == std::string::npos;
    return plain ? word : "\"" + word + "\"";
}

namespace {

// Upper case as the file systems compare names: by character, whatever
// the user's language.
std::wstring Upper(const std::wstring& text) {
    if (text.empty()) return text;
    std::wstring out(text.size(), L'\0');
    const int size = static_cast<int>(text.size());
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), size, out.data(), size) !=
        size) {
        return text;
    }
    return out;
}

}  // namespace

std::string NameKey(const std::string& name) { return Narrow(Upper(Widen(name))); }

std::string ReservedNameRefusal(const std::string& path) {
    // The device names hold with any extension and trailing spaces.
    const std::wstring name = FsPath(path).filename().wstring();
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    base = Upper(base);
    bool device = base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" ||
                  base == L"CONIN$" || base == L"CONOUT$";
    if (base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
        base[3] >= L'1' && base[3] <= L'9') {
        device = true;
    }
    if (!device) return "";
    return Narrow(base) + " is the name of a Windows device, which a file cannot have";
}

// ReplaceFileW (when there is a file to replace) keeps the replaced file's
// security descriptor and attributes on the new one.
void KeepAttributes(std::FILE*, const std::string&) {}

std::string ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        if (length < path.size()) {
            path.resize(length);
            return Narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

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
    const int fd =
        _wopen(Widen(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) {
        const int error = errno;
        _close(fd);
        RemoveFile(path);
        errno = error;
    }
    return file;
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

// rename() in msvcrt refuses an existing target. ReplaceFileW replaces it
// keeping its security descriptor and attributes; MoveFileEx, for a new
// name (or where the other fails), in one step. On the same volume (the
// temporary lies beside the output) both are a rename, not a copy.
bool MoveReplacing(const std::string& from, const std::string& to) {
    const std::wstring source = Widen(from), target = Widen(to);
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr) != 0) {
        return true;
    }
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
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
        const HANDLE handle = CreateFileW(
            Widen(*paths[i]).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

const char* WithoutBridgeClause() { return "this aswf-render.exe was built without libsndfile"; }

const char* WithoutBridgeSentence() { return "This aswf-render.exe was built without libsndfile"; }

}  // namespace aswf_render::platform
