// Messages on a POSIX system: the name's bytes as they came, whatever their encoding.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cli/command_line.h"
#include "cli/messages.h"

namespace zenkar {

void ReportInputError(const char* name, const std::string& reason) {
  std::fprintf(stderr, "vo.ded: %s: %s\n", name, reason.c_str());
}

void ReportCommandLineError(const char* argument, const std::string& reason) {
  std::fprintf(stderr, "vo.ded: %s: %s\n", argument != nullptr ? argument : "command line",
               reason.c_str());
}

void ReportTakenAsFileName(const char* name) {
  // "-" reads standard input in many tools; here it is a name like any other.
  const char* stdin_hint = std::strcmp(name, "-") == 0 ? "standard input is /dev/stdin, and " : "";
  std::fprintf(stderr, "vo.ded: %s: taken as a file name; %s%s\n", name, stdin_hint, kUsageHint);
}

bool StandardInputHoldsData() {
  struct stat st;
  return fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode));
}

void ReportOutputError(const std::string& reason) {
  std::fprintf(stderr, "vo.ded: standard output: %s\n", reason.c_str());
}

}  // namespace zenkar
