// The forms of the command line and the usage screen.
#include "cli/command_line.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zenkar {
namespace {

// Unit by unit, as strcmp compares.
template <typename C>
bool Equals(const C* a, const char* b) {
  for (;; ++a, ++b) {
    if (static_cast<std::uint32_t>(*a) != static_cast<unsigned char>(*b)) return false;
    if (*a == 0) return true;
  }
}

template <typename C>
bool IsHelpSwitch(const C* arg) {
  return Equals(arg, "?") || Equals(arg, "/?") || Equals(arg, "-?") ||
         EqualsIgnoringAsciiCase(arg, "/h") || EqualsIgnoringAsciiCase(arg, "-h");
}

template <typename C>
BasicCommandLine<C> Usage(int argc, ExitStatus status, Mistake mistake) {
  BasicCommandLine<C> cl;
  cl.show_usage = true;
  cl.usage_status = status;
  cl.mistake = mistake;
  cl.arguments = argc - 1;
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

template <typename C>
bool EqualsIgnoringAsciiCase(const C* a, const char* b) {
  auto lower = [](std::uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  for (;; ++a, ++b) {
    if (lower(static_cast<std::make_unsigned_t<C>>(*a)) != lower(static_cast<unsigned char>(*b))) {
      return false;
    }
    if (*a == 0) return true;
  }
}

template <typename C>
BasicCommandLine<C> ParseCommandLine(int argc, const C* const* argv) {
  BasicCommandLine<C> cl;
  if (argc == 2) {
    // A file named like a help switch cannot be dumped in this form.
    if (IsHelpSwitch(argv[1])) return Usage<C>(argc, ExitStatus::kSuccess, Mistake::kNone);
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
      BasicCommandLine<C> usage = Usage<C>(argc, ExitStatus::kUsage, Mistake::kNotAnOption);
      usage.not_an_option = argv[1];
      return usage;
    }
    cl.file = argv[2];
    return cl;
  }
  return Usage<C>(argc, ExitStatus::kUsage,
                  argc < 2 ? Mistake::kNoFile : Mistake::kTooManyArguments);
}

template BasicCommandLine<char> ParseCommandLine(int, const char* const*);
template BasicCommandLine<wchar_t> ParseCommandLine(int, const wchar_t* const*);
template bool EqualsIgnoringAsciiCase(const char*, const char*);
template bool EqualsIgnoringAsciiCase(const wchar_t*, const char*);

template <typename C>
std::string MistakeText(const BasicCommandLine<C>& cl) {
  std::string expected;
  switch (cl.mistake) {
    case Mistake::kNone:
      break;
    case Mistake::kNoFile:
      expected = "expected a file name, after -r or -d if any";
      break;
    case Mistake::kTooManyArguments:
      expected = "expected -r or -d and a file name, or a file name alone, not " +
                 std::to_string(cl.arguments) + " arguments";
      break;
    case Mistake::kNotAnOption:
      expected = "expected -r or -d before the file name";
      break;
  }
  return expected + "; " + kUsageHint;
}

template std::string MistakeText(const BasicCommandLine<char>&);
template std::string MistakeText(const BasicCommandLine<wchar_t>&);

void PrintUsage(RecordWriter& out) {
  for (const char* line : kUsageLines) {
    out.Append(line, std::strlen(line));
    out.Put('\n');
  }
  out.EndRecord();
}

}  // namespace zenkar
