// The calls that differ between operating systems, kept here so that a
// port adds one file beside platform_posix.cpp and touches nothing else.
// Signals live in interrupt.cpp for the same reason.
#pragma once

#include <cstdio>
#include <string>

namespace aswf_render::platform {

// Creates a new file that did not exist, ".NAME.XXXXXXXX.part" beside
// nearPath (NAME being nearPath's file name), open for reading and writing
// in binary mode. The name tells anyone who finds it that it is no
// finished file, and lies on the same file system as nearPath, so that a
// rename puts it in place atomically. Returns nullptr with errno set.
std::FILE* CreateTemporary(const std::string& nearPath, std::string& tempPath);

// Flushes the stream and asks the system to put its bytes on disk.
bool FlushToDisk(std::FILE* file);

// Moves from over to, replacing an existing file.
bool ReplaceFile(const std::string& from, const std::string& to);

bool IsTerminal(std::FILE* file);

// Standard input and output carry WAVE bytes untouched.
void SetBinaryMode(std::FILE* file);

}  // namespace aswf_render::platform
