// The forms of the command line.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenkar {
namespace {

CommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vo.ded");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLineTest, Forms) {
  const struct {
    std::vector<const char*> args;
    bool usage;
    ExitStatus status;
    const char* file;
    Charset charset;
  } cases[] = {
      {{}, true, ExitStatus::kUsage, nullptr, Charset::None},
      {{"?"}, true, ExitStatus::kSuccess, nullptr, Charset::None},
      {{"/?"}, true, ExitStatus::kSuccess, nullptr, Charset::None},
      {{"-?"}, true, ExitStatus::kSuccess, nullptr, Charset::None},
      {{"-h"}, true, ExitStatus::kSuccess, nullptr, Charset::None},
      {{"-H"}, true, ExitStatus::kSuccess, nullptr, Charset::None},
      {{"/h"}, true, ExitStatus::kSuccess, nullptr, Charset::None},
      {{"/H"}, true, ExitStatus::kSuccess, nullptr, Charset::None},
      {{"file.bin"}, false, ExitStatus::kSuccess, "file.bin", Charset::None},
      {{"-r"}, false, ExitStatus::kSuccess, "-r", Charset::None},
      {{"/?x"}, false, ExitStatus::kSuccess, "/?x", Charset::None},
      {{"-help"}, false, ExitStatus::kSuccess, "-help", Charset::None},
      {{""}, false, ExitStatus::kSuccess, "", Charset::None},
      {{"-r", "f"}, false, ExitStatus::kSuccess, "f", Charset::Win1251},
      {{"-R", "f"}, false, ExitStatus::kSuccess, "f", Charset::Win1251},
      {{"-d", "f"}, false, ExitStatus::kSuccess, "f", Charset::Dos866},
      {{"-D", "f"}, false, ExitStatus::kSuccess, "f", Charset::Dos866},
      {{"-r", "-h"}, false, ExitStatus::kSuccess, "-h", Charset::Win1251},
      {{"/r", "f"}, true, ExitStatus::kUsage, nullptr, Charset::None},
      {{"-x", "f"}, true, ExitStatus::kUsage, nullptr, Charset::None},
      {{"-h", "f"}, true, ExitStatus::kUsage, nullptr, Charset::None},
      {{"-rd", "f"}, true, ExitStatus::kUsage, nullptr, Charset::None},
      {{"-r", "-d", "f"}, true, ExitStatus::kUsage, nullptr, Charset::None},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(" [") + a + "]";
    SCOPED_TRACE(line);
    const CommandLine cl = Parse(c.args);
    EXPECT_EQ(cl.show_usage, c.usage);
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
  auto parse = [](std::vector<const wchar_t*> args) {
    args.insert(args.begin(), L"vo.ded");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
  };
  EXPECT_TRUE(parse({L"/H"}).show_usage);
  EXPECT_EQ(parse({L"-?"}).usage_status, ExitStatus::kSuccess);
  EXPECT_EQ(parse({L"-R", L"\u0442\u0435\u0441\u0442.bin"}).charset, Charset::Win1251);
  const wchar_t* name = L"\u0442\u0435\u0441\u0442.bin";
  EXPECT_EQ(parse({L"-d", name}).file, name);
  EXPECT_EQ(parse({L"\u012Dh"}).file, std::wstring(L"\u012Dh"));
  EXPECT_EQ(parse({L"-\u0168"}).file, std::wstring(L"-\u0168"));
  EXPECT_EQ(parse({L"\u012Dr", L"f"}).usage_status, ExitStatus::kUsage);
  EXPECT_TRUE(parse({L"\u012Dr", L"f"}).show_usage);
  const wchar_t* not_an_option = L"\u012Dr";
  EXPECT_EQ(parse({not_an_option, L"f"}).not_an_option, not_an_option);
  EXPECT_EQ(parse({not_an_option, L"f"}).mistake, Mistake::kNotAnOption);
}

TEST(CommandLineTest, NoArgumentVectorAtAll) {
  const char* none[] = {nullptr};
  const CommandLine cl = ParseCommandLine(0, none);
  EXPECT_TRUE(cl.show_usage);
  EXPECT_EQ(cl.usage_status, ExitStatus::kUsage);
}

TEST(CommandLineTest, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("-R", "-r"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("-r", "-r "));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC0", "\xE0"));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
}

}  // namespace
}  // namespace zenkar
