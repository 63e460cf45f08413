// The forms of the command line and the usage screen.
#include "cli/command_line.h"

#include <cstring>

namespace zenkar {
namespace {

bool IsHelpSwitch(const char* arg) {
  return std::strcmp(arg, "?") == 0 || std::strcmp(arg, "/?") == 0 ||
         std::strcmp(arg, "-?") == 0 || EqualsIgnoringAsciiCase(arg, "/h") ||
         EqualsIgnoringAsciiCase(arg, "-h");
}

CommandLine Usage(ExitStatus status) {
  CommandLine cl;
  cl.show_usage = true;
  cl.usage_status = status;
  return cl;
}

const char* const kUsageLines[] = {
    "vo.ded lists the readable text inside any file: 8-bit and UTF-16 runs, with their offsets.",
    "",
    "Zenkar",
    "",
    "Usage:  vo.ded [-r|-d] Victim [> LogFile]",
    "",
    "r - allow russian charset (Win-1251)",
    "d - allow russian charset (DOS 866)",
    "",
    "complains_n_suggestions direct to zenkar@example.org",
};

}  // namespace

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  for (;; ++a, ++b) {
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) {
      return false;
    }
    if (*a == '\0') return true;
  }
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  if (argc == 2) {
    // A file named like a help switch cannot be dumped in this form.
    if (IsHelpSwitch(argv[1])) return Usage(ExitStatus::kSuccess);
    cl.file = argv[1];
    return cl;
  }
  if (argc == 3) {
    // Only -r and -d are options here; "/r" is not, and "-r -h" dumps a file named -h.
    if (EqualsIgnoringAsciiCase(argv[1], "-r")) {
      cl.charset = Charset::Win1251;
    } else if (EqualsIgnoringAsciiCase(argv[1], "-d")) {
      cl.charset = Charset::Dos866;
    } else {
      return Usage(ExitStatus::kUsage);
    }
    cl.file = argv[2];
    return cl;
  }
  return Usage(ExitStatus::kUsage);
}

void PrintUsage(RecordWriter& out) {
  for (const char* line : kUsageLines) {
    out.Append(line, std::strlen(line));
    out.Put('\n');
  }
  out.EndRecord();
}

}  // namespace zenkar
