// Standard error as a terminal, for the progress line: one file per platform, terminal_posix.cpp
// and terminal_win32.cpp (the console's own calls), chosen by CMake.
#ifndef ZENKAR_CLI_TERMINAL_H_
#define ZENKAR_CLI_TERMINAL_H_

#include <cstddef>
#include <string>

namespace zenkar {

// Standard error is a terminal (a console) and standard output is not: someone watches, and the
// listing goes to a file or a pipe.
bool WatchedWhileOutputRedirected();

// Whether the tool may draw on the terminal now: not while it runs as a background job of a
// shell, whose terminal belongs to another; true where that cannot be told.
bool MayDrawOnTerminal();

// The terminal's width in columns; 0 when unknown.
int TerminalColumns();

// Writes `text` (ASCII) to the terminal of standard error as it is, after which the line holds
// `drawn` columns of the tool's (0: none). A signal that ends the tool while it does (Ctrl-C,
// SIGTERM, SIGHUP, a broken pipe) erases them first, and then ends the tool as it would have:
// the progress line never outlives the tool. Nothing is written once such a signal has come.
// Called from one thread at a time.
void WriteToTerminal(const std::string& text, std::size_t drawn);

}  // namespace zenkar

#endif  // ZENKAR_CLI_TERMINAL_H_
