// End to end on a POSIX system: inputs read as streams. Pipes, a FIFO, process substitution,
// /dev/stdin, /proc, a loop device, an endless device: each must list exactly what the same bytes
// list as a mapped file, with the same statuses. A live stream lists its text as it arrives.
// Against the Windows build under Wine: named pipes, NUL, a volume over a loop device, an endless
// pipe, each against the native listing.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

  // The Windows build reading the named pipe that pipe_feeder serves `source` through (a file,
  // or "endless"): the command line, or empty when no feeder is at hand.
  std::vector<std::string> FedThroughNamedPipe(const std::string& source,
                                               const std::vector<std::string>& args) {
    const char* feeder = std::getenv("VO_DED_PIPE_FEEDER");
    if (feeder == nullptr || *feeder == '\0') return {};
    const std::string pipe = "\\\\.\\pipe\\zenkar_e2e_" + std::to_string(getpid());
    std::vector<std::string> words = ToolCommand();
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(words.size()) - 1,
                 {feeder, source, pipe});
    words.insert(words.end(), args.begin(), args.end());
    words.push_back(pipe);
    return words;
  }
};

constexpr char kNoFeeder[] =
    "VO_DED_PIPE_FEEDER names no pipe_feeder.exe (scripts/test-windows.sh sets it)";

TEST_F(E2eStreamTest, EveryWayOfStreamingListsWhatTheFileLists) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "no Windows counterpart: /dev/stdin, process substitution and FIFOs are "
                    "POSIX names; the Windows build's pipes are in NamedPipeListsWhatTheFileLists";
  }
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
  const Ending want = Exited(
      0, WithLineEnds("00000000: A first\nFFFFFFFD: A across 4 GiB\n100000010: A above 4 GiB\n"),
      "");
  if (WindowsBuild()) {
    // Through a named pipe, as the Windows build streams.
    const std::vector<std::string> fed = FedThroughNamedPipe(path, {});
    if (fed.empty()) GTEST_SKIP() << kNoFeeder;
    Launch launch;
    launch.command = fed;
    EXPECT_EQ(RunTool(launch), want);
    return;
  }
  EXPECT_EQ(RunShell(R"(cat "$1" | "$0" /dev/stdin)", path, ""), want);
}

// /proc reports its files as empty; they hold text all the same.
TEST_F(E2eStreamTest, ProcFileOfSizeZero) {
  if (WindowsBuild()) GTEST_SKIP() << "no Windows counterpart: /proc is Linux's";
  Launch launch;
  launch.command = {"env", "-i", "ZK_PROC_TEXT=visible", "@", "/proc/self/environ"};
  EXPECT_EQ(RunTool(launch), Exited(0, "00000000: A ZK_PROC_TEXT=visible\n", ""));
}

TEST_F(E2eStreamTest, DevNullIsEmpty) {
  const std::vector<std::string> names = WindowsBuild()
                                             ? std::vector<std::string>{"NUL", "\\\\.\\NUL", "nul"}
                                             : std::vector<std::string>{"/dev/null"};
  for (const std::string& name : names) EXPECT_EQ(RunTool({{name}}), Exited(0, "", "")) << name;
}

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
    GTEST_SKIP() << "no loop device can be set up here: `losetup --find --show --read-only " << path
                 << "` failed (status " << status << ")";
  }
  Ending from_device;
  if (WindowsBuild()) {
    // Wine's \\.\X: is the device its prefix's dosdevices/x:: link names.
    const char* prefix_env = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    const std::string prefix = prefix_env != nullptr && *prefix_env != '\0'
                                   ? prefix_env
                                   : std::string(home != nullptr ? home : "") + "/.wine";
    std::string drive;
    for (char letter = 'm'; letter <= 'y' && drive.empty(); ++letter) {
      const std::string link = prefix + "/dosdevices/" + letter + "::";
      if (symlink(device.c_str(), link.c_str()) == 0) drive = std::string(1, letter);
    }
    if (drive.empty()) {
      std::system(("losetup --detach '" + device + "'").c_str());
      GTEST_SKIP() << "no drive letter m to y is free in " << prefix << "/dosdevices";
    }
    from_device = RunTool({{"\\\\.\\" + drive + ":"}});
    std::remove((prefix + "/dosdevices/" + drive + "::").c_str());
  } else {
    from_device = RunTool({{device}});
  }
  std::system(("losetup --detach '" + device + "'").c_str());
  const Ending from_file = NativeListing({{path}});
  ASSERT_EQ(from_file.status, 0);
  ASSERT_GT(from_file.out.size(), 1000u);
  EXPECT_EQ(from_device, from_file);
}

// Reads from `fd` into `got` until it holds `lines` lines, the writer closes, or `deadline`
// passes; true if the lines came. A terminal whose other side has closed reads as EIO: an end.
bool ReadLines(int fd, std::size_t lines, std::chrono::steady_clock::time_point deadline,
               std::string& got) {
  while (static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) < lines) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The first `lines` lines of `text`.
std::string FirstLines(const std::string& text, std::size_t lines) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines && at < text.size(); ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

// A writer that sends a piece, waits until the tool has listed what it holds, then sends the
// next: each line must come out while the tool still waits for the rest, and the whole listing
// must be the one of the same bytes in a file. Through a pipe, where the output is written in
// large pieces except when the input waits, and on a terminal, one thread and several. The
// POSIX build reads /dev/stdin; the Windows build a named pipe, which pipe_feeder fills with
// each piece as the test hands it over. Nothing here waits for time to pass: only for the tool's
// output, with a deadline for a tool that holds it back.
TEST_F(E2eStreamTest, TextIsListedAsItArrives) {
  // The Windows build under a feeder; the POSIX build as it is.
  const std::vector<std::string> fed =
      WindowsBuild() ? FedThroughNamedPipe("-", {}) : std::vector<std::string>{};
  if (WindowsBuild() && fed.empty()) GTEST_SKIP() << kNoFeeder;
  const struct {
    std::string bytes;
    std::size_t lines;  // lines listed once it has arrived
  } pieces[] = {
      {std::string("hello world\0", 12), 1},
      {std::string("w\0i\0d\0e\0\n", 9), 2},
      // A run that goes on in the next piece is listed whole, once it has ended.
      {std::string("abc\0split te", 12), 3},
      {"xt\n", 4},
      // Listed once the input ends.
      {"more text", 5},
  };
  std::string all;
  for (const auto& piece : pieces) all += piece.bytes;
  const Ending from_file = RunTool({{Write("live.bin", all)}});
  ASSERT_EQ(from_file.status, 0);
  ASSERT_EQ(std::count(from_file.out.begin(), from_file.out.end(), '\n'), 5);

  for (const bool terminal : {false, true}) {
    // Wine draws a terminal as a console of its own, with escape sequences around each character
    // it writes: the Windows build's lines are checked through the pipe alone.
    if (terminal && WindowsBuild()) break;
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(::testing::Message()
                   << (terminal ? "to a terminal" : "to a pipe") << ", " << threads << " threads");
      int in[2], out[2];
      ASSERT_EQ(pipe(in), 0);
      if (terminal) {
        out[0] = posix_openpt(O_RDWR | O_NOCTTY);
        if (out[0] < 0) {
          const int error = errno;
          close(in[0]);
          close(in[1]);
          // The cases through a pipe have run.
          GTEST_SKIP() << "no pseudo-terminal to list to: posix_openpt: " << strerror(error);
        }
        ASSERT_EQ(grantpt(out[0]), 0);
        ASSERT_EQ(unlockpt(out[0]), 0);
        out[1] = open(ptsname(out[0]), O_RDWR | O_NOCTTY);
        ASSERT_GE(out[1], 0);
        // Bytes through unchanged, without LF turned into CR LF.
        struct termios raw;
        ASSERT_EQ(tcgetattr(out[1], &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(out[1], TCSANOW, &raw), 0);
      } else {
        ASSERT_EQ(pipe(out), 0);
      }
      Launch launch{{"/dev/stdin"}, out[1]};
      launch.command = fed;
      launch.stdin_fd = in[0];
      launch.env = {{"VO_DED_THREADS", threads}};
      const pid_t pid = Start(launch);
      close(in[0]);
      close(out[1]);
      std::string got;
      for (const auto& piece : pieces) {
        ASSERT_EQ(write(in[1], piece.bytes.data(), piece.bytes.size()),
                  static_cast<ssize_t>(piece.bytes.size()));
        if (&piece == &pieces[std::size(pieces) - 1]) close(in[1]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        EXPECT_TRUE(ReadLines(out[0], piece.lines, deadline, got))
            << "after piece " << &piece - pieces + 1 << ", listed only \"" << got << "\"";
        EXPECT_EQ(got, FirstLines(from_file.out, piece.lines));
      }
      // Then the end, and nothing more.
      ReadLines(out[0], 6, std::chrono::steady_clock::now() + std::chrono::seconds(30), got);
      close(out[0]);
      EXPECT_EQ(got, from_file.out);
      const Ending ending = Finish(pid, launch);
      EXPECT_EQ(ending.status, 0);
      EXPECT_EQ(ending.err, "");
    }
  }
}

// An endless input whose reader goes away while SIGPIPE is ignored: the failed write ends the
// tool, status 1, without a word.
TEST_F(E2eStreamTest, EndlessInputEndsWhenTheReaderGoes) {
  Launch launch{{"/dev/urandom"}};
  if (WindowsBuild()) {
    // Windows has no endless device: an endless named pipe.
    launch.command = FedThroughNamedPipe("endless", {});
    if (launch.command.empty()) GTEST_SKIP() << kNoFeeder;
  }
  launch.ignore_sigpipe = true;
  const auto [pid, head] = StartAndLeaveEarly(launch, 100);
  EXPECT_EQ(head.size(), 100u);
  EXPECT_EQ(Finish(pid, launch), Exited(1, "", ""));
}

// A named pipe (\\.\pipe\NAME) that a server fills in pieces of many sizes lists what the same
// bytes list as a file with the native build, in each mode, on one thread and on several.
TEST_F(E2eStreamTest, NamedPipeListsWhatTheFileLists) {
  if (!WindowsBuild()) {
    GTEST_SKIP() << "named pipes in \\\\.\\pipe\\ are Windows'; the POSIX build's pipes and "
                    "FIFOs are in EveryWayOfStreamingListsWhatTheFileLists";
  }
  const std::string input = WriteMixedInput();
  for (const std::string mode : {"", "-r", "-d"}) {
    std::vector<std::string> args;
    if (!mode.empty()) args.push_back(mode);
    std::vector<std::string> file_args = args;
    file_args.push_back(input);
    const Ending want = NativeListing(file_args);
    ASSERT_EQ(want.status, 0);
    ASSERT_GT(want.out.size(), 1000u);
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(::testing::Message() << "vo.ded " << mode << ", " << threads << " threads");
      Launch launch;
      launch.command = FedThroughNamedPipe(input, args);
      if (launch.command.empty()) GTEST_SKIP() << kNoFeeder;
      launch.env = {{"VO_DED_THREADS", threads}};
      EXPECT_EQ(RunTool(launch), want);
    }
  }
}

}  // namespace
}  // namespace zenkar::e2e
