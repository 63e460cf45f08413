// End to end on a POSIX system: inputs that cannot be listed, output that cannot be written, a
// file cut short while it is read, and files of 4 GiB and more. Each case runs the built vo.ded
// and checks its whole standard output, its exit status and its whole standard error.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_posix.h"
#include "listing_lines.h"

namespace zenkar::e2e {
namespace {

using testing::LineAround;
using testing::PartingAt;

constexpr char kNoRoomForTheShadow[] = "a sanitizer's shadow memory does not fit under the limit";

class E2eHardeningTest : public E2ePosixTest {
 protected:
  // Why a case that needs a sparse file of `size` bytes skips itself.
  std::string NoSparseFile(std::uint64_t size) const {
    return "the file system under " + dir_ + " cannot make a sparse file of " +
           std::to_string(size) + " bytes";
  }
};

// A socket cannot be opened for reading: nothing on standard output, a message that names it as
// a socket (the system's own code says "No such device or address"), status 1.
TEST_F(E2eHardeningTest, InputThatCannotBeOpened) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "no Windows counterpart: a Unix socket; the names Windows cannot open "
                    "(missing, a folder, an empty name, a wildcard) are in the golden table";
  }
  const std::string socket_path = Path("socket");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(sock, 1), 0);

  EXPECT_EQ(RunTool({{socket_path}}), Exited(1, "", "vo.ded: " + socket_path + ": Is a socket\n"));
  close(sock);
}

// Names are passed to the system as they are: spaces, Cyrillic in UTF-8, a byte that is no UTF-8.
TEST_F(E2eHardeningTest, NamesWithSpacesAndNonAsciiBytes) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "no Windows counterpart: bytes that are no UTF-8 have no UTF-16 form; names "
                    "in any script are in NamesInAnyScriptAndPastTheOldLimit";
  }
  const std::string name = "a name with spaces \xD1\x84\xFF.bin";
  Write(name, "\x01some text\x02");
  EXPECT_EQ(RunTool({{name}}), Exited(0, "00000001: A some text\n", ""));
  EXPECT_EQ(RunTool({{"-r", name}}), Exited(0, "00000001: A some text\n", ""));
  const std::string missing = "no such \xD1\x84\xFF file";
  EXPECT_EQ(RunTool({{missing}}),
            Exited(1, "", "vo.ded: " + missing + ": No such file or directory\n"));
}

// Names in several scripts, with spaces, and 300 characters deep, relative and absolute (past
// Windows' old limit of 260): each lists what the same bytes list under a plain name with the
// native build. A missing name in Cyrillic comes back as typed, in UTF-8, with the system's reason.
TEST_F(E2eHardeningTest, NamesInAnyScriptAndPastTheOldLimit) {
  const std::string bytes = "\x01some text\x02" + Hex("00 57 00 69 00 64 00 65 00 00");
  const std::string plain = Write("plain.bin", bytes);
  std::string deep;
  for (int i = 0; i < 5; ++i) {
    deep += std::string(60, 'd') + std::to_string(i) + "/";
    ASSERT_EQ(mkdir(Path(deep).c_str(), 0755), 0);
  }
  std::vector<std::string> names;
  for (const std::string leaf : {"тест✓.bin", "中文.exe", "emoji😀.dll", "a name with spaces.bin"}) {
    names.push_back(leaf);
    names.push_back(deep + leaf);
  }
  names.push_back(Path(deep + "тест✓.bin"));  // absolute
  ASSERT_GT(names.back().size(), 300u);
  const Ending want = NativeListing({{"-r", plain}});
  ASSERT_EQ(want.status, 0);
  ASSERT_FALSE(want.out.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    if (name[0] != '/') Write(name, bytes);
    EXPECT_EQ(RunTool({{"-r", name}}), want);
  }
  EXPECT_EQ(RunTool({{"нет.bin"}}),
            Exited(1, "",
                   WithLineEnds(WindowsBuild() ? "vo.ded: нет.bin: File not found.\n"
                                               : "vo.ded: нет.bin: No such file or directory\n")));
}

// CI runs as root, who may read anything; the tool is then run as the user nobody.
TEST_F(E2eHardeningTest, FileTheUserMayNotRead) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "no Windows counterpart under Wine: the user nobody cannot run Wine in "
                    "root's prefix; a file Windows refuses (a folder: access denied) is in the "
                    "golden table";
  }
  const std::string path = Write("secret.bin", "hidden text\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const bool as_root = geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // nobody must reach the file to be refused by it
    Launch probe{{"-h"}};
    probe.unprivileged = true;
    const Ending e = RunTool(probe);
    if (e.status != 0) {
      GTEST_SKIP() << "running as root, and `setpriv --reuid=65534 --regid=65534 "
                      "--clear-groups` cannot run "
                   << VO_DED_PATH << " (status " << e.status << ", " << e.err << ")";
    }
  }
  Launch launch{{path}};
  launch.unprivileged = as_root;
  EXPECT_EQ(RunTool(launch), Exited(1, "", "vo.ded: " + path + ": Permission denied\n"));
}

// `vo.ded big | head -c 100`: the reader goes away. By default SIGPIPE ends the tool, as any Unix
// tool; where SIGPIPE is ignored, the failed write gives status 1 and says why. Windows has no
// SIGPIPE: there a reader that quits ends the tool with status 1 and no word, as any console tool.
TEST_F(E2eHardeningTest, ReaderThatGoesAway) {
  std::string text;
  for (int i = 0; text.size() < 4 * 1024 * 1024; ++i)
    text += "a line of text " + std::to_string(i) + "\n";
  const std::string path = Write("big.txt", text);
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "SIGPIPE ignored" : "SIGPIPE default");
    Launch launch{{path}};
    launch.ignore_sigpipe = ignore;
    const auto [pid, head] = StartAndLeaveEarly(launch, 100);
    EXPECT_EQ(head.substr(0, 20), "00000000: A a line o");
    const Ending e = Finish(pid, launch);
    if (WindowsBuild()) {
      EXPECT_EQ(e, Exited(1, "", ""));
    } else {
      EXPECT_EQ(e, ignore ? Exited(1, "", "vo.ded: standard output: Broken pipe\n")
                          : Killed(SIGPIPE));
    }
  }
}

// Offsets are 64-bit: a file of exactly 4 GiB is not taken for an empty one, and one past 4 GiB
// is walked to its last byte, its offsets printed with more than 8 digits.
TEST_F(E2eHardeningTest, FilesOfFourGigabytesAndMore) {
  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  const std::string wide = Hex("57 00 69 00 64 00 65 00 20 00 74 00 65 00 78 00 74 00");
  const struct {
    const char* name;
    std::uint64_t size;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
    std::string out;
  } cases[] = {
      {"Exactly4GiB",
       k4G,
       {{0, "first"}, {k4G - 13, "text at end"}},
       "00000000: A first\nFFFFFFF3: A text at end\n"},
      {"Past4GiB",
       k4G + 0x40,
       {{0, "first"}, {k4G - 8, wide}, {k4G + 0x10, "above 4 GiB"}, {k4G + 0x3C, "tail"}},
       "00000000: A first\nFFFFFFF8: U Wide text\n100000010: A above 4 GiB\n10000003C: A tail\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("sparse.bin");
    if (!MakeSparse(path, c.size, c.pieces)) GTEST_SKIP() << NoSparseFile(c.size);
    EXPECT_EQ(RunTool({{path}}), Exited(0, WithLineEnds(c.out), ""));
    std::remove(path.c_str());
  }
}

// Text of both kinds in runs of many lengths, some past the longest a record holds: `size` bytes.
std::string MixedText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "run " + std::to_string(i) + (i % 5 == 0 ? std::string(1, '\0') : "\n");
    if (i % 3 == 0) {
      for (char c : "wide " + std::to_string(i)) text += {c, '\0'};
    }
    if (i % 211 == 0) text += std::string(1500 + i % 700, 'x') + std::string(2, '\0');
  }
  text.resize(size);
  return text;
}

// Under an address-space limit smaller than the file, as batch schedulers and containers set, the
// file is not mapped whole but a window at a time: the listing of the whole mapping, made without
// the limit. A sparse file with text at both ends past 4 GiB, its hole passed over (a walk
// through 8 GiB of zeros would take seconds); and stretches of dense text of 3 MiB, at offsets
// off every alignment, whose runs cross the edges of windows of 1 MiB.
TEST_F(E2eHardeningTest, FileLargerThanTheAddressSpaceIsListedWhole) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "no Windows counterpart under Wine: an address-space limit for one process";
  }
  if (kSanitized) GTEST_SKIP() << kNoRoomForTheShadow;
  constexpr std::uint64_t k1G = std::uint64_t{1} << 30, k8G = 8 * k1G;
  const std::string dense = MixedText(3 << 20);
  const struct {
    const char* name;
    std::uint64_t size;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
    const char* out;  // null: the listing's lines are too many to write here
  } cases[] = {
      {"EightGiBSparse",
       k8G + 15,
       {{0, std::string("start text here\0", 16)}, {k8G, std::string("\0end text here\0", 15)}},
       "00000000: A start text here\n200000001: A end text here\n"},
      {"DenseStretches",
       k1G + k1G / 2,
       {{0, dense}, {k1G / 2 + 4097, dense}, {k1G + k1G / 2 - dense.size(), dense}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("sparse.bin");
    if (!MakeSparse(path, c.size, c.pieces)) GTEST_SKIP() << NoSparseFile(c.size);
    const Ending whole = RunTool({{path}});
    if (c.out != nullptr) {
      ASSERT_EQ(whole, Exited(0, c.out, ""));
    } else {
      ASSERT_EQ(whole.status, 0);
      ASSERT_GT(whole.out.size(), dense.size());
    }
    for (const char* threads : {"1", "2"}) {
      for (const char* mode : {"-r", "-d"}) {
        Launch limited;
        limited.command = {"sh", "-c", "ulimit -v 1000000 && exec \"$@\"", "sh", "@", mode, path};
        limited.env = {{"VO_DED_THREADS", threads}};
        Launch mapped({mode, path});
        mapped.env = limited.env;
        EXPECT_EQ(RunTool(limited), RunTool(mapped)) << threads << " threads, " << mode;
      }
      Launch limited;
      limited.command = {"sh", "-c", "ulimit -v 1000000 && exec \"$@\"", "sh", "@", path};
      limited.env = {{"VO_DED_THREADS", threads}};
      EXPECT_EQ(RunTool(limited), whole) << threads << " threads";
    }
    std::remove(path.c_str());
  }
}

// Another process truncates the file while the tool is stalled on a full pipe, in the middle of
// the file. The tool stops there, keeps every whole line already made, says why and fails; on one
// thread, and on several, where every thread may meet the fault. Windows lets no process cut short
// a file that is mapped, or that the tool holds open with read sharing only; under Wine this Linux
// process cuts it all the same, and the Windows build's fault stands for a read of the mapping that
// fails on Windows (a drive pulled out, a share gone). The file mapped whole, and mapped a window
// at a time: a file past what the address-space limit lets the tool map (on Windows, past what a
// 32-bit build maps whole), whose text is followed by a hole that lists nothing.
class FileCutShortWhileRead : public E2eHardeningTest,
                              public ::testing::WithParamInterface<std::tuple<int, bool>> {};

INSTANTIATE_TEST_SUITE_P(ThreadsMappedAndInWindows, FileCutShortWhileRead,
                         ::testing::Combine(::testing::Values(1, 4), ::testing::Bool()));

TEST_P(FileCutShortWhileRead, KeepsTheWholeRecordsBeforeTheCut) {
  const auto [threads, in_windows] = GetParam();
  if (kSanitized && in_windows) GTEST_SKIP() << kNoRoomForTheShadow;
  constexpr int kLineLength = 22;  // "line 00000000 of text\n"
  auto line = [](int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "line %08d of text\n", i);
    return std::string(buf);
  };
  auto record = [](int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08X: A line %08d of text\n",
                  static_cast<unsigned>(i * kLineLength), i);
    return WithLineEnds(buf);
  };
  std::string text;
  const int lines = 64 * 1024 * 1024 / kLineLength;
  text.reserve(static_cast<std::size_t>(lines) * kLineLength);
  for (int i = 0; i < lines; ++i) text += line(i);
  std::string path;
  if (in_windows) {
    path = Path("growing.log");
    if (!MakeSparse(path, std::uint64_t{5} << 29, {{0, text}})) {
      GTEST_SKIP() << NoSparseFile(std::uint64_t{5} << 29);
    }
  } else {
    path = Write("growing.log", text);
  }
  text = std::string();

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int pipe_size = fcntl(fds[0], F_GETPIPE_SZ);
  ASSERT_GT(pipe_size, 0);
  Launch launch{{path}, fds[1]};
  if (in_windows && !WindowsBuild()) {
    launch.command = {"sh", "-c", "ulimit -v 1000000 && exec \"$@\"", "sh", "@", path};
  }
  launch.env = {{"VO_DED_THREADS", std::to_string(threads)}};
  const pid_t pid = Start(launch);
  close(fds[1]);

  // The output is far larger than the pipe, so the tool fills it and stalls in a write, its walk
  // a few hundred kilobytes into the 64 MiB file. Wait for that, without reading. A full pipe may
  // hold less than its size: Wine writes the Windows build's output in pieces that leave the
  // pipe's pages part empty.
  const int full = pipe_size * 3 / 4;
  for (int queued = 0; queued < full;) {
    ASSERT_EQ(ioctl(fds[0], FIONREAD, &queued), 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, WNOHANG), 0)
        << "the tool ended before the pipe was full, " << queued << " bytes in it: "
        << (WIFSIGNALED(wstatus) ? "signal " + std::to_string(WTERMSIG(wstatus))
                                 : "status " + std::to_string(WEXITSTATUS(wstatus)))
        << "; standard error: " << ReadFile(Path(".stderr"));
    sched_yield();
  }
  ASSERT_EQ(truncate(path.c_str(), 4096), 0);

  std::string out;
  char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    ASSERT_GT(n, 0) << std::strerror(errno);
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  const Ending e = Finish(pid, launch);
  EXPECT_EQ(
      e, Exited(1, "",
                WithLineEnds("vo.ded: " + path + ": the file shrank while it was being read\n")));

  // Every line written is a whole record, in order, as a full listing would begin.
  ASSERT_GE(out.size(), static_cast<std::size_t>(full));
  std::string want;
  for (int i = 0; want.size() < out.size(); ++i) want += record(i);
  ASSERT_LT(out.size(), static_cast<std::size_t>(lines) * record(0).size());
  std::size_t at = 0;
  while (at < out.size() && out[at] == want[at]) ++at;
  EXPECT_EQ(at, out.size()) << "the output parts from the full listing in the line of byte " << at
                            << ":\n  " << LineAround(out, at) << "\n  " << LineAround(want, at);
  EXPECT_EQ(out.back(), '\n') << "the last line is cut: " << LineAround(out, out.size() - 1);
}

// A command line that pipes the file at `path` from cat into `line`, a shell line in which "$@"
// stands for the tool.
std::vector<std::string> CatInto(const std::string& path, const std::string& line) {
  return {"sh", "-c", "f=$1; shift; cat \"$f\" | " + line, "sh", path, "@"};
}

// Whether `e` is `want`, told briefly: a listing of megabytes printed whole would drown the log.
::testing::AssertionResult SameEnding(const Ending& e, const Ending& want) {
  if (e == want) return ::testing::AssertionSuccess();
  const std::size_t at = PartingAt(e.out, want.out);
  return ::testing::AssertionFailure()
         << "status " << e.status << " (want " << want.status << "), signal " << e.signal << ", "
         << e.out.size() << " bytes out (want " << want.out.size() << "), parting at " << at
         << " in the line \"" << LineAround(want.out, at) << "\"; standard error: " << e.err;
}

// Whether `e` is an honest failure after part of `full`: status 1, whole lines from the start of
// the listing, and one line on standard error that says what went wrong.
::testing::AssertionResult FailedAfterWholeLines(const Ending& e, const std::string& full) {
  if (e.signal != 0) return ::testing::AssertionFailure() << "ended by signal " << e.signal;
  if (e.status != 1) return ::testing::AssertionFailure() << "status " << e.status;
  if (full.compare(0, e.out.size(), e.out) != 0 || (!e.out.empty() && e.out.back() != '\n')) {
    return ::testing::AssertionFailure() << "the output is not whole lines of the full listing";
  }
  if (e.err.rfind("vo.ded: ", 0) != 0 || e.err.find('\n') != e.err.size() - 1) {
    return ::testing::AssertionFailure() << "standard error: " << e.err;
  }
  return ::testing::AssertionSuccess();
}

// Under an address-space limit (a batch job's, a container's), with any number of threads: the
// tool asks only for what the limit grants, so wherever one thread lists the file every thread
// count lists it exactly, mapped (or, under a limit smaller than the file, in windows) and piped;
// below that, status 1 and one line that says why, never a signal. 12 MiB: past the size from
// which a file is walked on several threads.
TEST_F(E2eHardeningTest, AddressSpaceLimitsAndThreads) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "no Windows counterpart under Wine: an address-space limit for one process";
  }
  if (kSanitized) GTEST_SKIP() << kNoRoomForTheShadow;
  const std::string path = Write("mixed.bin", MixedText(12 << 20));
  const Ending whole = RunTool({{"-r", path}});
  ASSERT_EQ(whole.status, 0);
  ASSERT_GT(whole.out.size(), std::size_t{1} << 20);
  // In KiB, as `ulimit -v` takes them: from below what one thread needs to several GiB.
  for (const char* limit : {"3000", "4000", "8000", "16000", "24000", "32000", "64000", "128000",
                            "256000", "1000000", "4000000"}) {
    for (const bool piped : {false, true}) {
      bool one_thread_lists = false;
      for (const char* threads : {"1", "2", "8", "32", "64"}) {
        SCOPED_TRACE(::testing::Message() << "ulimit -v " << limit << ", " << threads
                                          << " threads, " << (piped ? "piped" : "mapped"));
        Launch limited;
        const std::string set = std::string("ulimit -v ") + limit;
        limited.command = piped ? CatInto(path, "(" + set + " && exec \"$@\" -r /dev/stdin)")
                                : std::vector<std::string>{
                                      "sh", "-c", set + " && exec \"$@\"", "sh", "@", "-r", path};
        limited.env = {{"VO_DED_THREADS", threads}};
        const Ending e = RunTool(limited);
        if (std::string(threads) == "1") one_thread_lists = e.status == 0;
        if (one_thread_lists) {
          EXPECT_TRUE(SameEnding(e, whole));
        } else {
          EXPECT_TRUE(FailedAfterWholeLines(e, whole.out));
        }
      }
    }
  }
}

// A user at the limit of processes it may run (a container's pids limit): no worker, or no
// reading thread, can start, and the tool lists on the threads it has, down to its own.
TEST_F(E2eHardeningTest, ProcessLimitLeavesFewerThreads) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "no Windows counterpart under Wine: a limit on one user's processes";
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "a process limit binds only a user other than root; running one takes root";
  }
  if (kSanitized) {
    GTEST_SKIP() << "a sanitizer's leak check starts a thread as the tool ends, which the limit "
                    "refuses";
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string path = Write("mixed.bin", MixedText(12 << 20));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const Ending whole = RunTool({{path}});
  ASSERT_EQ(whole.status, 0);
  for (const char* nproc : {"1", "2", "3"}) {
    for (const char* threads : {"2", "8", "64"}) {
      for (const bool piped : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "nproc " << nproc << ", " << threads << " threads, "
                                          << (piped ? "piped" : "mapped"));
        Launch limited;
        limited.unprivileged = true;
        const std::string prlimit = std::string("--nproc=") + nproc;
        // Piped, the shell and cat are the user's processes too: the tool finds the limit reached.
        limited.command = piped ? CatInto(path, "prlimit " + prlimit + " \"$@\" /dev/stdin")
                                : std::vector<std::string>{"prlimit", prlimit, "@", path};
        limited.env = {{"VO_DED_THREADS", threads}};
        EXPECT_TRUE(SameEnding(RunTool(limited), whole));
      }
    }
  }
}

}  // namespace
}  // namespace zenkar::e2e
