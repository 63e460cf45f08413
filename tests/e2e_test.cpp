// End to end: the golden table of command lines, inputs, whole outputs and exit statuses, run
// against the built executable.
#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "e2e_runner.h"

namespace zenkar::e2e {
namespace {

// The golden table: arguments ("@" stands for the input file), input bytes, whole standard
// output, exit status, and whole standard error ("@" again for the input's path). Line ends are
// written as LF; the Windows build is expected to turn each into CR LF.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  int status;
  std::string err;
  // The Windows build's standard error where it differs: the system's texts are its own. Those
  // given are Wine's, under which the tests run (Windows itself says "The system cannot find the
  // file specified." and "Access is denied.").
  std::optional<std::string> windows_err = std::nullopt;
  // Why the case cannot hold for the Windows build, if it cannot.
  const char* not_on_windows = nullptr;
};

// How every message about the command line ends.
const std::string kSeeUsage = "vo.ded -h shows the usage screen\n";
// What a message about several files says of the recipes for many.
const std::string kOneFileAtATime =
    "vo.ded lists one file at a time: run it once for each (a loop, or xargs or GNU parallel for a "
    "tree, as in Recipes in the README); ";

const std::string kMixed = std::string("\0\x01", 2) + "Hello, world" + Hex("00") +
                           "\xCF\xF0\xE8\xE2\xE5\xF2" + Hex("00") + "\xE2\xA5\xAA\xE1\xE2" +
                           Hex("00 54 00 65 00 78 00 74 00 1F 04 00 00") + "ab";

std::vector<Case> Cases() {
  return {
      {"HelpQuestion", {"?"}, "", kUsage, 0, ""},
      {"HelpSlashQuestion", {"/?"}, "", kUsage, 0, ""},
      {"HelpDashQuestion", {"-?"}, "", kUsage, 0, ""},
      {"HelpDashH", {"-h"}, "", kUsage, 0, ""},
      {"HelpDashUpperH", {"-H"}, "", kUsage, 0, ""},
      {"HelpSlashH", {"/h"}, "", kUsage, 0, ""},
      {"HelpSlashUpperH", {"/H"}, "", kUsage, 0, ""},
      // A command line of no known shape: the usage screen where it always went, and on
      // standard error one line that says what was wrong, even where the screen is redirected.
      {"NoArguments",
       {},
       "",
       kUsage,
       2,
       "vo.ded: command line: expected a file name, after -r or -d if any; " + kSeeUsage},
      {"ThreeArguments",
       {"-r", "-d", "@"},
       "abc",
       kUsage,
       2,
       "vo.ded: command line: expected -r or -d and a file name, or a file name alone, not 3 "
       "arguments; " +
           kSeeUsage},
      {"SlashRIsNoOption",
       {"/r", "@"},
       "abc",
       kUsage,
       2,
       "vo.ded: /r: expected -r or -d before the file name; " + kSeeUsage},
      {"UnknownOption",
       {"-x", "@"},
       "abc",
       kUsage,
       2,
       "vo.ded: -x: expected -r or -d before the file name; " + kSeeUsage},
      {"HelpSwitchBeforeFile",
       {"-h", "@"},
       "abc",
       kUsage,
       2,
       "vo.ded: -h: expected -r or -d before the file name; " + kSeeUsage},
      // The tool lists one file at a time, and says where the way to list many is.
      {"TwoFileNames",
       {"@", "@"},
       "abc",
       kUsage,
       2,
       "vo.ded: command line: 2 file names, but " + kOneFileAtATime + kSeeUsage},
      {"DoubleDashBeforeFile",
       {"--", "@"},
       "abc",
       kUsage,
       2,
       "vo.ded: --: not needed: every argument but -r, -d and the help switches is a file's name, "
       "one that begins with - too; " +
           kOneFileAtATime + kSeeUsage},
      {"PlainMode", {"@"}, kMixed, "00000002: A Hello, world\n0000001C: U Text\n", 0, ""},
      {"Win1251Mode",
       {"-r", "@"},
       kMixed,
       "00000002: A Hello, world\n0000000F: A \xCF\xF0\xE8\xE2\xE5\xF2\n0000001A: U \xE2Text\xCF\n",
       0,
       ""},
      {"Dos866Mode",
       {"-D", "@"},
       kMixed,
       "00000002: A Hello, world\n00000010: A \xF0\xE8\xE2\xE5\xF2\n"
       "00000016: A \xE2\xA5\xAA\xE1\xE2\n0000001C: U Text\n",
       0,
       ""},
      {"EmptyFile", {"@"}, "", "", 0, ""},
      {"NoRunInFile", {"-r", "@"}, Hex("00 01 61 62 00"), "", 0, ""},
      // A name that looks like an option is a file's name all the same, and the message says so.
      {"DashRAloneIsAFileName",
       {"-r"},
       "",
       "",
       1,
       "vo.ded: -r: No such file or directory\nvo.ded: -r: taken as a file name; " + kSeeUsage,
       "vo.ded: -r: File not found.\nvo.ded: -r: taken as a file name; " + kSeeUsage},
      {"LongHelpIsAFileName",
       {"--help"},
       "",
       "",
       1,
       "vo.ded: --help: No such file or directory\nvo.ded: --help: taken as a file name; " +
           kSeeUsage,
       "vo.ded: --help: File not found.\nvo.ded: --help: taken as a file name; " + kSeeUsage},
      // Windows names no file for standard input.
      {"DashIsAFileName",
       {"-"},
       "",
       "",
       1,
       "vo.ded: -: No such file or directory\nvo.ded: -: taken as a file name; standard input is "
       "/dev/stdin, and " +
           kSeeUsage,
       "vo.ded: -: File not found.\nvo.ded: -: taken as a file name; " + kSeeUsage},
      {"MissingFile",
       {"missing.bin"},
       "",
       "",
       1,
       "vo.ded: missing.bin: No such file or directory\n",
       "vo.ded: missing.bin: File not found.\n"},
      {"EmptyName",
       {""},
       "",
       "",
       1,
       "vo.ded: : No such file or directory\n",
       "vo.ded: : File not found.\n"},
      // CreateFileA opens no folder for reading: access is denied.
      {"Directory", {"."}, "", "", 1, "vo.ded: .: Is a directory\n", "vo.ded: .: Is a folder\n"},
  };
}

TEST_F(E2eTest, GoldenTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (WindowsBuild() && c.not_on_windows != nullptr) {
      std::printf("%s: not run for the Windows build: %s\n", c.name, c.not_on_windows);
      continue;
    }
    std::vector<std::string> args = c.args;
    std::string path;
    for (std::string& a : args) {
      if (a == "@") a = path = Write("input.bin", c.input);
    }
    const Result r = Run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, WithLineEnds(c.out));
    EXPECT_EQ(r.err, WithLineEnds(WindowsBuild() && c.windows_err ? *c.windows_err : c.err));
  }
}

// No file name while standard input holds bytes: the message says how to name it. Windows has no
// such name, and says nothing more.
TEST_F(E2eTest, NoFileNameWithStandardInput) {
  const std::string file = Write("input.bin", "abc\n");
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string plain =
      "vo.ded: command line: expected a file name, after -r or -d if any; " + kSeeUsage;
  const std::string named = "vo.ded: command line: expected a file name, after -r or -d if any; "
                            "standard input is /dev/stdin; " +
                            kSeeUsage;
  const struct {
    std::string in;
    std::string err;
  } cases[] = {{"/dev/null", plain}, {file, named}, {fifo, named}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const Result r = Run({}, Out::Capture, c.in);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, WithLineEnds(kUsage));
    EXPECT_EQ(r.err, WithLineEnds(WindowsBuild() ? plain : c.err));
  }
}

TEST_F(E2eTest, OptionThenFileNamedLikeHelpSwitch) {
  Write("-h", "abc\n");
  const Result r = Run({"-r", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, WithLineEnds("00000000: A abc\n"));
  EXPECT_EQ(r.err, "");
}

TEST_F(E2eTest, FullDisk) {
  const std::string path = Write("input.bin", "some text\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{path}, std::vector<std::string>{"-h"}}) {
    const Result r = Run(args, Out::DevFull);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, WithLineEnds("vo.ded: standard output: No space left on device\n"));
  }
}

TEST_F(E2eTest, ClosedStandardOutput) {
  const std::string path = Write("input.bin", "some text\n");
  const Result r = Run({path}, Out::Closed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, WithLineEnds("vo.ded: standard output: Bad file descriptor\n"));
}

// File names as Windows reads them, relative to the working folder: either slash separates
// folders, and the system's own text (Wine's wording) names what is missing.
TEST_F(E2eTest, WindowsFileNames) {
  if (!WindowsBuild()) GTEST_SKIP() << "a backslash separates folders only on Windows";
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  Write("sub/file.bin", "text in a folder\n");
  const struct {
    std::string name;
    std::string out;
    int status;
    std::string err;
  } cases[] = {
      {"sub\\file.bin", "00000000: A text in a folder\n", 0, ""},
      {"sub/file.bin", "00000000: A text in a folder\n", 0, ""},
      {".\\sub\\..\\sub\\file.bin", "00000000: A text in a folder\n", 0, ""},
      {"sub\\missing.bin", "", 1, "vo.ded: sub\\missing.bin: File not found.\n"},
      {"nowhere\\file.bin", "", 1, "vo.ded: nowhere\\file.bin: Path not found.\n"},
      // The runtime expands no wildcard: the name reaches the system as it was typed.
      {"sub\\*.bin", "", 1, "vo.ded: sub\\*.bin: Invalid name.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run({c.name});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, WithLineEnds(c.out));
    EXPECT_EQ(r.err, WithLineEnds(c.err));
  }
}

}  // namespace
}  // namespace zenkar::e2e
