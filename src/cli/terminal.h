// Standard error as a terminal, for the progress line: one file per platform, terminal_posix.cpp
// and terminal_win32.cpp (the console's own calls), chosen by CMake.
#ifndef ZENKAR_CLI_TERMINAL_H_
#define ZENKAR_CLI_TERMINAL_H_

#include <cstddef>
#include <string>

namespace zenkar {

// Standard error is a terminal (a console) and standard output is not: someone watches, and the
// listing goes to a file or a pipe.
bool ErrorIsTerminalOutputIsNot();

// Whether the tool may draw on the terminal now: not while it runs as a background job of a
// shell, whose terminal belongs to another; true where that cannot be told.
bool MayDrawOnTerminal();

// The terminal's width in columns; 0 when unknown.
int TerminalColumns();

// Writes `text` (ASCII) to the terminal of standard error as it is.
void WriteToTerminal(const std::string& text);

// The line of `columns` columns drawn now (0: none), which a broken pipe that ends the tool
// erases before the tool ends as it would have: the progress line never outlives the tool.
void EraseOnBrokenPipe(std::size_t columns);

}  // namespace zenkar

#endif  // ZENKAR_CLI_TERMINAL_H_
