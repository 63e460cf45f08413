// The command line: which file to dump in which charset, or the usage screen.
#ifndef ZENKAR_CLI_COMMAND_LINE_H_
#define ZENKAR_CLI_COMMAND_LINE_H_

#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

enum class ExitStatus {
  kSuccess = 0,  // done, or the usage screen asked for with a help switch
  kFailure = 1,  // the file could not be read, or the output could not be written
  kUsage = 2,    // the command line had no shape the tool knows
};

// Over the arguments as the system holds them (C is char, or wchar_t for Windows' UTF-16): the
// switches are ASCII, so a unit outside ASCII never matches one, and the file's name is handed on
// untouched.
template <typename C>
struct BasicCommandLine {
  bool show_usage = false;
  ExitStatus usage_status = ExitStatus::kSuccess;  // with show_usage
  const C* file = nullptr;
  Charset charset = Charset::None;
};
using CommandLine = BasicCommandLine<char>;

template <typename C>
BasicCommandLine<C> ParseCommandLine(int argc, const C* const* argv);

// ASCII-only, as the Windows runtime's _stricmp compares; `b` is ASCII when `a` is wide.
template <typename C>
bool EqualsIgnoringAsciiCase(const C* a, const char* b);

void PrintUsage(RecordWriter& out);

}  // namespace zenkar

#endif  // ZENKAR_CLI_COMMAND_LINE_H_
