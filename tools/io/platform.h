// The calls that differ between operating systems, kept here so that a
// port adds one file beside platform_posix.cpp and touches nothing else.
// Signals live in interrupt.cpp for the same reason.
#pragma once

#include <cstdio>
#include <string>

namespace aswf_render::platform {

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

}  // namespace aswf_render::platform
