// The calls that differ between operating systems, kept here so that a
// port adds one file beside platform_posix.cpp and touches nothing else.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace aswf_render::platform {

// The longest path the library opens, in bytes: what Windows' narrow file
// functions take there, the system's limit elsewhere.
size_t LibraryPathLimit();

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

// Has every interruption passed to RecordInterrupt (cli/interrupt.h) as
// SIGINT or SIGTERM: the signals themselves, or what a console sends in
// their place.
void CatchInterrupts();

// What --help says of interruptions beyond SIGINT and SIGTERM; "" where
// those are all there is.
std::string InterruptHelp();

// Ends the process as one ended by the signal, so that the parent sees an
// interrupted program, not one that merely failed.
[[noreturn]] void EndBySignal(int signal);

// How a build without the sound-file bridge speaks of itself: as a clause
// ("this aswf-render was built without libsndfile") and as the start of a
// sentence. Windows builds are always made so.
const char* WithoutBridgeClause();
const char* WithoutBridgeSentence();

}  // namespace aswf_render::platform
