// The tool's messages on standard error, one line each, the Unix way: `vo.ded: NAME: REASON`.
#ifndef ZENKAR_CLI_MESSAGES_H_
#define ZENKAR_CLI_MESSAGES_H_

#include <string>

#include "input/input_name.h"

namespace zenkar {

// What went wrong with the input `name`, named as it was typed; `reason` is UTF-8 on Windows
// (the system's text) and the C library's text on a POSIX system.
void ReportInputError(const NameChar* name, const std::string& reason);

// What was wrong with the command line: `argument` names the one at fault as it was typed, or is
// null where the command line as a whole was wrong (no file name, too many arguments).
void ReportCommandLineError(const NameChar* argument, const std::string& reason);

// After a failed open of a name that begins with '-': says that it was taken as a file's name
// (no option looks so but -r and -d), and where the usage screen and standard input are.
void ReportTakenAsFileName(const NameChar* name);

// Whether standard input is a pipe or a file: bytes the user may have meant the tool to list,
// though it reads only the file it is given. False on Windows, where no name stands for it.
bool StandardInputHoldsData();

// What went wrong with the tool's standard output.
void ReportOutputError(const std::string& reason);

}  // namespace zenkar

#endif  // ZENKAR_CLI_MESSAGES_H_
