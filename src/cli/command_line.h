// The command line: which file to dump in which charset, or the usage screen.
#ifndef ZENKAR_CLI_COMMAND_LINE_H_
#define ZENKAR_CLI_COMMAND_LINE_H_

#include <string>

#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

enum class ExitStatus {
  Success = 0,  // done, or the usage screen asked for with a help switch
  Failure = 1,  // the file could not be read, or the output could not be written
  Usage = 2,    // the command line had no shape the tool knows
};

// What was wrong with a command line that has no shape the tool knows.
enum class Mistake {
  None,
  NoFile,            // no argument at all
  TooManyArguments,  // more than an option and a file name
  NotAnOption,       // two arguments, and the first is neither -r nor -d
  SeveralFiles,      // more than one file name, after -r or -d if any
  DoubleDash,        // "--" before the file name, as other tools end their options
};

// How a message about the command line tells a user where the usage screen is.
inline constexpr char kUsageHint[] = "vo.ded -h shows the usage screen";

// Where a user who gave several files finds how to list many.
inline constexpr char kManyFilesHint[] =
    "vo.ded lists one file at a time: run it once for each (a loop, or xargs or GNU parallel for "
    "a tree, as in Recipes in the README)";

// Over the arguments as the system holds them (C is char, or wchar_t for Windows' UTF-16): the
// switches are ASCII, so a unit outside ASCII never matches one, and the file's name is handed on
// untouched.
template <typename C>
struct BasicCommandLine {
  bool show_usage = false;
  ExitStatus usage_status = ExitStatus::Success;   // with show_usage
  Mistake mistake = Mistake::None;                 // with show_usage and Usage
  const C* not_an_option = nullptr;                // the argument of NotAnOption, DoubleDash
  int arguments = 0;                               // the arguments, the program's name not counted
  int file_names = 0;                              // with SeveralFiles
  // With NoFile: standard input is a pipe or a file, which the user may have meant to list.
  bool stdin_holds_data = false;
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

// The reason for a message about a mistake other than None, without the name: what the tool
// expected, and how to see the usage screen.
template <typename C>
std::string MistakeText(const BasicCommandLine<C>& cl);

}  // namespace zenkar

#endif  // ZENKAR_CLI_COMMAND_LINE_H_
