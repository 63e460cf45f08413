// The forms of the command line and the usage screen.
#include "cli/command_line.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cli/messages.h"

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

// A switch of this tool or of others ("-x", and "/r" as Windows tools write options), rather than
// a file's name.
template <typename C>
bool LooksLikeAnOption(const C* arg) {
  return arg[0] == '-' || EqualsIgnoringAsciiCase(arg, "/r") || EqualsIgnoringAsciiCase(arg, "/d");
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

// The first line is the maker's notice, with the version an examiner records for every tool used.
const char* const kUsageLines[] = {
    "vo.ded " ZENKAR_VERSION
    " lists the readable text inside any file: 8-bit and UTF-16 runs, with their offsets.",
    "",
    "Zenkar",
    "",
    "Usage:  vo.ded [-r|-d] Victim [> LogFile]",
    "",
    "r - allow russian charset (Win-1251)",
    "d - allow russian charset (DOS 866)",
    "",
    "complains_n_suggestions: see \"Reporting problems\" in the README",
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
  if (argc < 2) {
    BasicCommandLine<C> usage = Usage<C>(argc, ExitStatus::Usage, Mistake::NoFile);
    usage.stdin_holds_data = StandardInputHoldsData();
    return usage;
  }
  if (argc == 2) {
    // A file named like a help switch cannot be dumped in this form.
    if (IsHelpSwitch(argv[1])) return Usage<C>(argc, ExitStatus::Success, Mistake::None);
    cl.file = argv[1];
    return cl;
  }
  // Only -r and -d are options here; "/r" is not, and "-r -h" dumps a file named -h.
  Charset charset = Charset::None;
  if (EqualsIgnoringAsciiCase(argv[1], "-r")) {
    charset = Charset::Win1251;
  } else if (EqualsIgnoringAsciiCase(argv[1], "-d")) {
    charset = Charset::Dos866;
  }
  const int first_name = charset == Charset::None ? 1 : 2;
  if (argc - first_name == 1) {
    cl.charset = charset;
    cl.file = argv[first_name];
    return cl;
  }
  // What the user most likely meant decides the message: a list of files (a shell's wildcard),
  // "--" as other tools take it, or an option the tool does not have.
  const C* first = argv[first_name];
  if (Equals(first, "--")) {
    BasicCommandLine<C> usage = Usage<C>(argc, ExitStatus::Usage, Mistake::DoubleDash);
    usage.not_an_option = first;
    return usage;
  }
  if (!LooksLikeAnOption(first)) {
    BasicCommandLine<C> usage = Usage<C>(argc, ExitStatus::Usage, Mistake::SeveralFiles);
    usage.file_names = argc - first_name;
    return usage;
  }
  if (argc > 3) return Usage<C>(argc, ExitStatus::Usage, Mistake::TooManyArguments);
  BasicCommandLine<C> usage = Usage<C>(argc, ExitStatus::Usage, Mistake::NotAnOption);
  usage.not_an_option = first;
  return usage;
}

template BasicCommandLine<char> ParseCommandLine(int, const char* const*);
template BasicCommandLine<wchar_t> ParseCommandLine(int, const wchar_t* const*);
template bool EqualsIgnoringAsciiCase(const char*, const char*);
template bool EqualsIgnoringAsciiCase(const wchar_t*, const char*);

template <typename C>
std::string MistakeText(const BasicCommandLine<C>& cl) {
  std::string expected;
  switch (cl.mistake) {
    case Mistake::None:
      break;
    case Mistake::NoFile:
      expected = "expected a file name, after -r or -d if any";
      // A pipe or a redirection into the tool: "-" is a file's name here, as every other name.
      if (cl.stdin_holds_data) expected += "; standard input is /dev/stdin";
      break;
    case Mistake::TooManyArguments:
      expected = "expected -r or -d and a file name, or a file name alone, not " +
                 std::to_string(cl.arguments) + " arguments";
      break;
    case Mistake::NotAnOption:
      expected = "expected -r or -d before the file name";
      break;
    case Mistake::SeveralFiles:
      expected = std::to_string(cl.file_names) + " file names, but " + kManyFilesHint;
      break;
    case Mistake::DoubleDash:
      expected = std::string("not needed: every argument but -r, -d and the help switches is a "
                             "file's name, one that begins with - too; ") +
                 kManyFilesHint;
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
