// Exit statuses of aswf-render and the error that carries one to main.
// Each kind of failure has its own status so that scripts can tell them
// apart; --help lists them, and the tests hold the tool to this table.
#pragma once

#include <stdexcept>
#include <string>

namespace aswf_render {

enum ExitCode : int {
    kExitOk = 0,
    kExitInternal = 1,  // nothing the user did: out of memory, a bug
    kExitUsage = 2,     // bad command line or a value outside what the tool accepts
    kExitOpen = 3,      // an input cannot be opened
    kExitFormat = 4,    // an input is not a usable WAVE file
    kExitRefused = 5,   // the library refused a setting (pitch ratio out of range)
    kExitWrite = 6,     // an output cannot be created, written or put in place
    kExitSameFile = 7,  // an output would overwrite an input
    kExitTooLong = 8,   // the rendered file would not fit a WAVE file
};

// Returned in place of an ExitCode when a signal stopped the work; main
// then ends the process by that signal.
inline constexpr int kInterrupted = -1;

// A failure with its exit status; what() is the whole message, file name
// included, without the program-name prefix.
struct ToolError : std::runtime_error {
    ToolError(ExitCode exitCode, const std::string& message)
        : std::runtime_error(message), code(exitCode) {}
    ExitCode code;
};

}  // namespace aswf_render
