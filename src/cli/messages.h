// The tool's messages on standard error, one line each, the Unix way: `vo.ded: NAME: REASON`.
#ifndef ZENKAR_CLI_MESSAGES_H_
#define ZENKAR_CLI_MESSAGES_H_

#include <string>

#include "input/input_name.h"

namespace zenkar {

// What went wrong with the input `name`, named as it was typed; `reason` is UTF-8 on Windows
// (the system's text) and the C library's text on a POSIX system.
void ReportInputError(const NameChar* name, const std::string& reason);

// What went wrong with the tool's standard output.
void ReportOutputError(const std::string& reason);

}  // namespace zenkar

#endif  // ZENKAR_CLI_MESSAGES_H_
