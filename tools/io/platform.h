// The calls that differ between operating systems, kept here so that a
// port adds one file beside platform_posix.cpp and touches nothing else.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace aswf_render::platform {

// The program's arguments as UTF-8 text: on Windows from the wide command
// line (argv is the ANSI code page's, which cannot hold every name); on
// POSIX systems argv's bytes as they are.
std::vector<std::string> Arguments(int argc, char** argv);

// Every path in the program is text of that kind. These turn one into
// the system's form and back: std::filesystem reads a narrow string in
// the ANSI code page on Windows, which is not what the program holds.
std::filesystem::path FsPath(const std::string& path);
std::string PathText(const std::filesystem::path& path);
std::FILE* OpenFile(const std::string& path, const char* mode);
bool RemoveFile(const std::string& path);

// The longest path the library opens, in bytes: what Windows' narrow file
// functions take there, the system's limit elsewhere.
size_t LibraryPathLimit();

// The path to hand the library for an existing file, which it opens as a
// narrow string as it is: on POSIX systems the path itself; on Windows the
// path in the ANSI code page, or where the name is not representable there
// or too long, the file's short (8.3) name. Returns "" with why set when
// there is none ("its name is not in the ANSI code page 1252, and ...").
std::string LibraryPath(const std::string& path, std::string& why);

// Writes text (UTF-8) to standard output or error; a Windows console is
// given it as UTF-16, whatever its code page.
void WriteText(std::FILE* stream, const std::string& text);

// Creates path as a new file, failing with errno EEXIST when something
// already stands there, open for reading and writing in binary mode.
// Returns nullptr with errno set.
std::FILE* CreateExclusive(const std::string& path);

// Flushes the stream and asks the system to put its bytes on disk.
bool FlushToDisk(std::FILE* file);

// Moves from over to, replacing an existing file; errno set on failure.
// (Not "ReplaceFile": <windows.h> takes that name as a macro.)
bool MoveReplacing(const std::string& from, const std::string& to);

// True when both paths name one file, whatever the links or spellings
// between them; false when either cannot be reached.
bool SameFile(const std::string& a, const std::string& b);

bool IsTerminal(std::FILE* file);

// Standard input and output carry WAVE bytes untouched.
void SetBinaryMode(std::FILE* file);

// Offsets past 2 GiB, as std::fseek and std::ftell take and give them.
int SeekTo(std::FILE* file, long long offset, int whence);
long long TellOf(std::FILE* file);

// The key under which the file system tells names apart: the name itself
// on POSIX systems; on Windows, whose file systems ignore case, its upper
// case.
std::string NameKey(const std::string& name);

// Why path cannot be written as a file, known from its name alone, or "":
// on Windows a device name (NUL, CON, COM1, ... with any extension), which
// opens the device.
std::string ReservedNameRefusal(const std::string& path);

// Gives the staged file the permissions and, where the system lets this
// process, the owner of the file at replaced, which it is about to
// replace; a file that is not there changes nothing.
void KeepAttributes(std::FILE* staged, const std::string& replaced);

// This program's own file, absolute; "" when the system does not say.
std::string ProgramPath();

// How a command line shown to the user names this program: "aswf-render"
// when that finds this very file through PATH, else its path.
std::string CommandName();

// A word of a command line as the system's shell reads it back: quoted
// when it holds anything but letters, digits and -_./:=+,%@.
std::string ShellWord(const std::string& word);

// Has every interruption passed to RecordInterrupt (cli/interrupt.h) as
// SIGINT or SIGTERM: the signals themselves, or what a console sends in
// their place. On POSIX systems every other signal that would end the
// process, and a second SIGINT or SIGTERM, ends it at once, by that
// signal, after removing the listed temporaries and restoring the
// terminal.
void CatchInterrupts();

// What --help says of interruptions beyond SIGINT and SIGTERM; "" where
// those are all there is.
std::string InterruptHelp();

// Ends the process as one ended by the signal, so that the parent sees an
// interrupted program, not one that merely failed.
[[noreturn]] void EndBySignal(int signal);

// How a build without the sound-file bridge speaks of itself: as a clause
// ("this aswf-render was built without libsndfile") and as the start of a
// sentence (a Windows build is made so where scripts/build-windows-deps.sh
// could not build libsndfile).
const char* WithoutBridgeClause();
const char* WithoutBridgeSentence();

}  // namespace aswf_render::platform
