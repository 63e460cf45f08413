// Messages on a POSIX system: the name's bytes as they came, whatever their encoding.
#include <cstdio>

#include "cli/messages.h"

namespace zenkar {

void ReportInputError(const char* name, const std::string& reason) {
  std::fprintf(stderr, "vo.ded: %s: %s\n", name, reason.c_str());
}

void ReportOutputError(const std::string& reason) {
  std::fprintf(stderr, "vo.ded: standard output: %s\n", reason.c_str());
}

}  // namespace zenkar
