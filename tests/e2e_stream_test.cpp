// End to end on a POSIX system: inputs read as streams. Pipes, a FIFO, process substitution,
// /dev/stdin, /proc, a loop device, an endless device: each must list exactly what the same bytes
// list as a mapped file, with the same statuses.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_posix.h"

namespace zenkar::e2e {
namespace {

class E2eStreamTest : public E2ePosixTest {
 protected:
  // A few MiB of text of both kinds, with runs across the chunk boundaries at each MiB and
  // pieces at the 1024-byte and 1025-unit limits.
  std::string WriteMixedInput() {
    std::string bytes;
    for (int i = 0; bytes.size() < (3 << 20) + 777; ++i) {
      bytes += "record " + std::to_string(i) + std::string(i % 3, '\x01');
      if (i % 4 == 0) {
        for (char c : "wide text " + std::to_string(i)) bytes += {c, '\0'};
      }
      if (i % 1000 == 0) bytes += std::string(1030 + i % 5, 'x') + std::string(2, '\0');
      if (i % 1500 == 0) {
        for (int k = 0; k < 1100; ++k) bytes += {'W', '\0'};
      }
    }
    return Write("mixed.bin", bytes);
  }

  // The command, through bash, with the tool as $0, the input as $1, the mode as $2 (empty for
  // none) and a spare path as $3.
  Ending RunShell(const std::string& script, const std::string& input, const std::string& mode,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
    Launch launch;
    launch.command = {"bash", "-c", script, "@", input, mode, Path("fifo")};
    launch.env = env;
    return RunTool(launch);
  }
};

TEST_F(E2eStreamTest, EveryWayOfStreamingListsWhatTheFileLists) {
  const std::string inputs[] = {WriteMixedInput(), VO_DED_PATH};
  const struct {
    const char* name;
    const char* script;
    const char* threads;  // VO_DED_THREADS
  } ways[] = {
      {"pipe to /dev/stdin", R"(cat "$1" | "$0" $2 /dev/stdin)", "1"},
      {"pipe to /dev/stdin, 3 threads", R"(cat "$1" | "$0" $2 /dev/stdin)", "3"},
      {"process substitution", R"("$0" $2 <(cat "$1"))", "2"},
      {"/dev/stdin from the file", R"("$0" $2 /dev/stdin < "$1")", "2"},
      {"FIFO with a writer", R"(mkfifo "$3" && { cat "$1" > "$3" & "$0" $2 "$3"; })", "2"},
  };
  for (const std::string& input : inputs) {
    for (const std::string mode : {"", "-r", "-d"}) {
      std::vector<std::string> args;
      if (!mode.empty()) args.push_back(mode);
      args.push_back(input);
      const Ending mapped = RunTool({args});
      ASSERT_EQ(mapped.status, 0);
      ASSERT_GT(mapped.out.size(), 1000u);
      for (const auto& way : ways) {
        SCOPED_TRACE(::testing::Message() << way.name << ", vo.ded " << mode << " " << input);
        EXPECT_EQ(RunShell(way.script, input, mode, {{"VO_DED_THREADS", way.threads}}), mapped);
        std::remove(Path("fifo").c_str());
      }
    }
  }
}

// A stream past 4 GiB: offsets keep growing, and run into 9 digits, as on a mapped file. The
// input is a sparse file fed through `cat`, so it costs no room on disk.
TEST_F(E2eStreamTest, StreamPastFourGigabytes) {
  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  const std::string path = Path("sparse.bin");
  if (!MakeSparse(path, k4G + 0x40,
                  {{0, "first"}, {k4G - 3, "across 4 GiB"}, {k4G + 0x10, "above 4 GiB"}})) {
    GTEST_SKIP() << "the file system under " << dir_ << " cannot make a sparse file";
  }
  EXPECT_EQ(RunShell(R"(cat "$1" | "$0" /dev/stdin)", path, ""),
            Exited(0, "00000000: A first\nFFFFFFFD: A across 4 GiB\n100000010: A above 4 GiB\n",
                   ""));
}

// /proc reports its files as empty; they hold text all the same.
TEST_F(E2eStreamTest, ProcFileOfSizeZero) {
  Launch launch;
  launch.command = {"env", "-i", "ZK_PROC_TEXT=visible", "@", "/proc/self/environ"};
  EXPECT_EQ(RunTool(launch), Exited(0, "00000000: A ZK_PROC_TEXT=visible\n", ""));
}

TEST_F(E2eStreamTest, DevNullIsEmpty) { EXPECT_EQ(RunTool({{"/dev/null"}}), Exited(0, "", "")); }

// A raw partition or disk, the everyday case of forensic work: a block device over a file lists
// what the file lists.
TEST_F(E2eStreamTest, LoopDevice) {
  std::string bytes(1 << 20, '\0');
  for (std::size_t at = 100; at + 64 < bytes.size(); at += 4099) {
    const std::string text = "text on the disk at " + std::to_string(at);
    bytes.replace(at, text.size(), text);
  }
  const std::string path = Write("disk.img", bytes);
  const std::string attach = "losetup --find --show --read-only '" + path + "' 2>/dev/null";
  FILE* p = popen(attach.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  const int status = pclose(p);
  std::string device = got ? line : "";
  if (!device.empty() && device.back() == '\n') device.pop_back();
  if (status != 0 || device.rfind("/dev/", 0) != 0) {
    GTEST_SKIP() << "no loop device can be set up here: `losetup --find --show --read-only "
                 << path << "` failed (status " << status << ")";
  }
  const Ending from_device = RunTool({{device}});
  std::system(("losetup --detach '" + device + "'").c_str());
  const Ending from_file = RunTool({{path}});
  ASSERT_EQ(from_file.status, 0);
  ASSERT_GT(from_file.out.size(), 1000u);
  EXPECT_EQ(from_device, from_file);
}

// An endless input whose reader goes away while SIGPIPE is ignored: the failed write ends the
// tool, status 1, without a word.
TEST_F(E2eStreamTest, EndlessInputEndsWhenTheReaderGoes) {
  Launch launch{{"/dev/urandom"}};
  launch.ignore_sigpipe = true;
  const auto [pid, head] = StartAndLeaveEarly(launch, 100);
  EXPECT_EQ(head.size(), 100u);
  EXPECT_EQ(Finish(pid, launch), Exited(1, "", ""));
}

}  // namespace
}  // namespace zenkar::e2e
