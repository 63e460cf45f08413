// End to end on a POSIX system: inputs read as streams. Pipes, a FIFO, process substitution,
// /dev/stdin, /proc, a loop device, an endless device: each must list exactly what the same bytes
// list as a mapped file, with the same statuses. A live stream lists its text as it arrives.
// Against the Windows build under Wine: named pipes, NUL, a volume over a loop device, an endless
// pipe, each against the native listing.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "e2e_posix.h"
#include "e2e_terminal.h"
#include "loop_device.h"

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
  std::string why;
  const std::string device = testing::AttachLoopDevice(path, why);
  if (device.empty()) GTEST_SKIP() << why;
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
      testing::DetachLoopDevice(device);
      GTEST_SKIP() << "no drive letter m to y is free in " << prefix << "/dosdevices";
    }
    from_device = RunTool({{"\\\\.\\" + drive + ":"}});
    std::remove((prefix + "/dosdevices/" + drive + "::").c_str());
  } else {
    from_device = RunTool({{device}});
  }
  testing::DetachLoopDevice(device);
  const Ending from_file = NativeListing({{path}});
  ASSERT_EQ(from_file.status, 0);
  ASSERT_GT(from_file.out.size(), 1000u);
  EXPECT_EQ(from_device, from_file);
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
        const std::string error = OpenTerminal(out);
        if (!error.empty()) {
          close(in[0]);
          close(in[1]);
          // The cases through a pipe have run.
          GTEST_SKIP() << error;
        }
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
        EXPECT_TRUE(ReadUntil(out[0], got, deadline, HoldsLines(piece.lines)))
            << "after piece " << &piece - pieces + 1 << ", listed only \"" << got << "\"";
        EXPECT_EQ(got, FirstLines(from_file.out, piece.lines));
      }
      // Then the end, and nothing more.
      ReadUntil(out[0], got, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                HoldsLines(6));
      close(out[0]);
      EXPECT_EQ(got, from_file.out);
      const Ending ending = Finish(pid, launch);
      EXPECT_EQ(ending.status, 0);
      EXPECT_EQ(ending.err, "");
    }
  }
}

// Progress on a terminal: drawn while a long input is listed to a file, and erased by the end;
// drawn nowhere else. The input is a stream that pauses: the test holds back its rest until the
// control run has drawn its line, so that run lasts as long as the line takes to appear, on any
// machine, and nothing here waits for time to pass. Every other run starts before the control
// and gets its rest only after it, so it has run at least as long: its silence is no early end.
TEST_F(E2eStreamTest, ProgressShowsOnlyWhileSomeoneWatchesTheListingGoElsewhere) {
  if (WindowsBuild()) GTEST_SKIP() << "Wine gives a pseudo-terminal no console to draw on";
  std::string first, rest;
  for (int i = 0; i < 200; ++i) {
    first += "text before the pause " + std::to_string(i) + std::string(1, '\0');
    rest += "text after the pause " + std::to_string(i) + '\x01';
    for (const char c : "wide " + std::to_string(i)) rest += {c, '\0'};
  }
  first += "a run across the pa";  // listed whole, once the rest has come
  rest = "use" + std::string(2, '\0') + rest;
  const Ending want = RunTool({{Write("paused.bin", first + rest)}});
  ASSERT_EQ(want.status, 0);
  ASSERT_NE(want.out.find("a run across the pause\n"), std::string::npos);
  const std::string short_input = Write("short.bin", first);

  const struct {
    const char* name;
    bool out_on_terminal;  // the listing on the terminal too
    bool err_on_terminal;
    const char* progress;  // VO_DED_PROGRESS, or null
    bool short_input;      // a small file rather than the paused stream
  } cases[] = {
      {"listing on the terminal", true, true, nullptr, false},
      {"standard error to a file", false, false, nullptr, false},
      {"VO_DED_PROGRESS=0", false, true, "0", false},
      {"a short input", false, true, nullptr, true},
      // The control, which draws the line: last, so that every other run starts before it.
      {"listing to a file, standard error on the terminal", false, true, nullptr, false},
  };
  constexpr std::size_t kControl = std::size(cases) - 1;
  struct Run {
    Launch launch;
    pid_t pid = -1;
    int feed = -1;      // the writer's end of the tool's input
    int terminal = -1;  // the side of its terminal that the test reads
  };
  std::vector<Run> runs(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Run& run = runs[i];
    int terminal[2] = {-1, -1}, in[2] = {-1, -1};
    if (c.out_on_terminal || c.err_on_terminal) {
      const std::string error = OpenTerminal(terminal);
      if (!error.empty()) GTEST_SKIP() << error;
      run.terminal = terminal[0];
    }
    const std::string name = std::to_string(i);
    run.launch.args = {c.short_input ? short_input : "/dev/stdin"};
    if (!c.short_input) {
      ASSERT_EQ(pipe(in), 0);
      run.launch.stdin_fd = in[0];
      run.feed = in[1];
    }
    run.launch.stdout_fd = c.out_on_terminal
                               ? terminal[1]
                               : open(Path(name + ".out").c_str(), O_WRONLY | O_CREAT, 0644);
    run.launch.stderr_fd = c.err_on_terminal
                               ? terminal[1]
                               : open(Path(name + ".err").c_str(), O_WRONLY | O_CREAT, 0644);
    if (c.progress != nullptr) run.launch.env = {{"VO_DED_PROGRESS", c.progress}};
    run.pid = Start(run.launch);
    for (const int fd : {in[0], run.launch.stdout_fd, run.launch.stderr_fd}) close(fd);
    if (run.feed >= 0) {
      ASSERT_EQ(write(run.feed, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    }
  }

  // The control's terminal first.
  std::vector<int> terminals = {runs[kControl].terminal};
  for (std::size_t i = 0; i < kControl; ++i) {
    if (runs[i].terminal >= 0) terminals.push_back(runs[i].terminal);
  }
  std::vector<std::string> shown(terminals.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  EXPECT_TRUE(ReadUntil(terminals, shown, deadline, Holds("/s")))
      << "no progress line; the terminal shows \"" << shown[0] << "\"";
  for (Run& run : runs) {
    if (run.feed < 0) continue;
    ASSERT_EQ(write(run.feed, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(run.feed);
  }
  EXPECT_TRUE(ReadUntil(terminals, shown, deadline));
  for (const int fd : terminals) close(fd);

  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto terminal = std::find(terminals.begin(), terminals.end(), runs[i].terminal);
    const std::string on_terminal =
        terminal == terminals.end() ? ""
                                    : shown[static_cast<std::size_t>(terminal - terminals.begin())];
    const Ending ending = Finish(runs[i].pid, runs[i].launch);
    EXPECT_EQ(ending.status, 0);
    const std::string name = std::to_string(i);
    const std::string out = c.out_on_terminal ? on_terminal : ReadFile(Path(name + ".out"));
    const std::string err = c.err_on_terminal ? on_terminal : ReadFile(Path(name + ".err"));
    if (i != kControl) {
      EXPECT_EQ(out, c.short_input ? RunTool({{short_input}}).out : want.out);
      if (!c.out_on_terminal) {
        EXPECT_EQ(err, "");
      }
      continue;
    }
    EXPECT_EQ(out, want.out);
    // Each drawing of the line, blanks after it, until the line is erased and the cursor stands
    // at its start; never a new line.
    const std::regex line(R"(vo\.ded: [0-9.]+ (B|KiB|MiB) read, [0-9.]+ (B|KiB|MiB)/s *)");
    std::size_t drawn = 0;
    for (std::size_t from = 0; from < err.size();) {
      const std::size_t to = std::min(err.find('\r', from + 1), err.size());
      const std::string piece = err.substr(from + 1, to - from - 1);
      if (piece.find_first_not_of(' ') != std::string::npos) {
        EXPECT_TRUE(std::regex_match(piece, line)) << "drawn: \"" << piece << "\"";
        ++drawn;
      }
      from = to;
    }
    EXPECT_GE(drawn, 1u) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    EXPECT_EQ(err.front(), '\r');
    EXPECT_EQ(err.back(), '\r') << err;
    EXPECT_EQ(ShownLine(err).find_first_not_of(' '), std::string::npos) << err;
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
  EXPECT_EQ(Finish(pid, launch),
            Exited(1, "", WindowsBuild() ? "" : "vo.ded: standard output: Broken pipe\n"));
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
