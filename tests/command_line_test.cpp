// The forms of the command line.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenkar {
namespace {

// Puts a program name in front, as a real argument vector has, so each case lists only the user's
// arguments while the count passed includes that name.
CommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vo.ded");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// Bare help switches give usage with Success, and no arguments gives Usage; a switch that is not
// exactly one of them ("/?x", "-help"), or a lone "-r", is taken as a file's name, and "-h" after
// "-r" is a name too.
TEST(CommandLineTest, Forms) {
  const struct {
    std::vector<const char*> args;
    bool usage;
    ExitStatus status;
    // Compared with EXPECT_STREQ, so nullptr means no file is expected; it and the charset are
    // checked only when no usage is expected.
    const char* file;
    Charset charset;
  } cases[] = {
      {{}, true, ExitStatus::Usage, nullptr, Charset::None},
      {{"?"}, true, ExitStatus::Success, nullptr, Charset::None},
      {{"/?"}, true, ExitStatus::Success, nullptr, Charset::None},
      {{"-?"}, true, ExitStatus::Success, nullptr, Charset::None},
      {{"-h"}, true, ExitStatus::Success, nullptr, Charset::None},
      {{"-H"}, true, ExitStatus::Success, nullptr, Charset::None},
      {{"/h"}, true, ExitStatus::Success, nullptr, Charset::None},
      {{"/H"}, true, ExitStatus::Success, nullptr, Charset::None},
      {{"file.bin"}, false, ExitStatus::Success, "file.bin", Charset::None},
      {{"-r"}, false, ExitStatus::Success, "-r", Charset::None},
      {{"/?x"}, false, ExitStatus::Success, "/?x", Charset::None},
      {{"-help"}, false, ExitStatus::Success, "-help", Charset::None},
      {{""}, false, ExitStatus::Success, "", Charset::None},
      {{"-r", "f"}, false, ExitStatus::Success, "f", Charset::Win1251},
      {{"-R", "f"}, false, ExitStatus::Success, "f", Charset::Win1251},
      {{"-d", "f"}, false, ExitStatus::Success, "f", Charset::Dos866},
      {{"-D", "f"}, false, ExitStatus::Success, "f", Charset::Dos866},
      {{"-r", "-h"}, false, ExitStatus::Success, "-h", Charset::Win1251},
      {{"/r", "f"}, true, ExitStatus::Usage, nullptr, Charset::None},
      {{"-x", "f"}, true, ExitStatus::Usage, nullptr, Charset::None},
      {{"-h", "f"}, true, ExitStatus::Usage, nullptr, Charset::None},
      {{"-rd", "f"}, true, ExitStatus::Usage, nullptr, Charset::None},
      {{"-r", "-d", "f"}, true, ExitStatus::Usage, nullptr, Charset::None},
  };
  for (const auto& c : cases) {
    std::string line;
    // Each argument in brackets, so that an empty argument still shows in a failure's trace as
    // "[]".
    for (const char* a : c.args) line += std::string(" [") + a + "]";
    SCOPED_TRACE(line);
    const CommandLine cl = Parse(c.args);
    EXPECT_EQ(cl.show_usage, c.usage);
    // Once usage is shown only its status counts; file and charset are left unchecked.
    if (c.usage) {
      EXPECT_EQ(cl.usage_status, c.status);
    } else {
      EXPECT_STREQ(cl.file, c.file);
      EXPECT_EQ(cl.charset, c.charset);
    }
  }
}

// Windows hands the arguments over in UTF-16: the switches are found as in bytes, a unit outside
// ASCII never passes for one (U+012D is not '-', U+0168 not 'h'), and the name comes back as it
// went in.
TEST(CommandLineTest, WideArguments) {
  // The same parse as Parse, through the overload that takes wide arguments.
  auto parse = [](std::vector<const wchar_t*> args) {
    args.insert(args.begin(), L"vo.ded");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
  };
  EXPECT_TRUE(parse({L"/H"}).show_usage);
  EXPECT_EQ(parse({L"-?"}).usage_status, ExitStatus::Success);
  EXPECT_EQ(parse({L"-R", L"\u0442\u0435\u0441\u0442.bin"}).charset, Charset::Win1251);
  const wchar_t* name = L"\u0442\u0435\u0441\u0442.bin";
  // Compared as pointers, so the parser must hand back the very argument it was given, not a copy.
  EXPECT_EQ(parse({L"-d", name}).file, name);
  // U+012D has 0x2D, '-', as its low byte, and U+0168 has 0x68, 'h': a parser that looked at low
  // bytes only would read these as "-h".
  EXPECT_EQ(parse({L"\u012Dh"}).file, std::wstring(L"\u012Dh"));
  EXPECT_EQ(parse({L"-\u0168"}).file, std::wstring(L"-\u0168"));
  // Not taken as "-r", so both arguments are file names and usage is shown.
  EXPECT_EQ(parse({L"\u012Dr", L"f"}).usage_status, ExitStatus::Usage);
  EXPECT_TRUE(parse({L"\u012Dr", L"f"}).show_usage);
  const wchar_t* not_an_option = L"\u012Dr";
  // Not an option, so a file's name beside another.
  EXPECT_EQ(parse({not_an_option, L"f"}).mistake, Mistake::SeveralFiles);
  const wchar_t* unknown = L"-\u0168";
  // not_an_option points at the argument that looked like a switch but is none.
  EXPECT_EQ(parse({unknown, L"f"}).not_an_option, unknown);
  EXPECT_EQ(parse({unknown, L"f"}).mistake, Mistake::NotAnOption);
}

// A command line of no known shape is told by what the user most likely meant: several files
// (a shell's wildcard), "--" as other tools take it, an option the tool lacks, or too much.
TEST(CommandLineTest, Mistakes) {
  // The shared tails of the messages; `many` ends in "; " so that `see` follows it directly.
  const std::string many =
      "vo.ded lists one file at a time: run it once for each (a loop, or xargs or GNU parallel "
      "for a tree, as in Recipes in the README); ";
  const std::string see = "vo.ded -h shows the usage screen";
  // A case with empty text checks only the mistake and the offending argument, not the message.
  const struct {
    std::vector<const char*> args;
    Mistake mistake;
    const char* not_an_option;
    std::string text;
  } cases[] = {
      {{}, Mistake::NoFile, nullptr, "expected a file name, after -r or -d if any; " + see},
      {{"a", "b"}, Mistake::SeveralFiles, nullptr, "2 file names, but " + many + see},
      {{"-r", "a", "b", "c"}, Mistake::SeveralFiles, nullptr, "3 file names, but " + many + see},
      {{"a", "-r"}, Mistake::SeveralFiles, nullptr, "2 file names, but " + many + see},
      {{"--", "a"},
       Mistake::DoubleDash,
       "--",
       "not needed: every argument but -r, -d and the help switches is a file's name, one that "
       "begins with - too; " +
           many + see},
      {{"-d", "--", "a", "b"}, Mistake::DoubleDash, "--", ""},
      {{"-x", "a"}, Mistake::NotAnOption, "-x", "expected -r or -d before the file name; " + see},
      {{"/D", "a"}, Mistake::NotAnOption, "/D", ""},
      {{"-r", "-d", "a"},
       Mistake::TooManyArguments,
       nullptr,
       "expected -r or -d and a file name, or a file name alone, not 3 arguments; " + see},
      {{"-x", "a", "b"}, Mistake::TooManyArguments, nullptr, ""},
  };
  // Every case here is a mistake, so each must show usage with the Usage status.
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(" [") + a + "]";
    SCOPED_TRACE(line);
    const CommandLine cl = Parse(c.args);
    EXPECT_TRUE(cl.show_usage);
    EXPECT_EQ(cl.usage_status, ExitStatus::Usage);
    EXPECT_EQ(cl.mistake, c.mistake);
    EXPECT_STREQ(cl.not_an_option, c.not_an_option);
    // The message is checked only where the case gives one.
    if (!c.text.empty()) {
      EXPECT_EQ(MistakeText(cl), c.text);
    }
  }
}

// With no file name, standard input that holds bytes (a pipe, a redirected file) is what the user
// wanted listed: the message names it.
TEST(CommandLineTest, NoFileNamesStandardInputWhereItHoldsData) {
  // The parse is kept and only stdin_holds_data is flipped, so the two messages differ by that
  // field alone.
  CommandLine cl = Parse({});
  cl.stdin_holds_data = true;
  EXPECT_EQ(MistakeText(cl),
            "expected a file name, after -r or -d if any; standard input is /dev/stdin; "
            "vo.ded -h shows the usage screen");
  cl.stdin_holds_data = false;
  EXPECT_EQ(MistakeText(cl),
            "expected a file name, after -r or -d if any; vo.ded -h shows the usage screen");
}

// A count of 0 with only the terminating null, not even a program name: still a usage error rather
// than a read past the vector.
TEST(CommandLineTest, NoArgumentVectorAtAll) {
  const char* none[] = {nullptr};
  const CommandLine cl = ParseCommandLine(0, none);
  EXPECT_TRUE(cl.show_usage);
  EXPECT_EQ(cl.usage_status, ExitStatus::Usage);
}

// Only A to Z fold: 0xC0 and 0xE0 differ by 0x20 as ASCII cases do but are outside ASCII, so they
// stay unequal; a trailing space makes the lengths differ.
TEST(CommandLineTest, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("-R", "-r"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("-r", "-r "));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC0", "\xE0"));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
}

}  // namespace
}  // namespace zenkar
