// End to end on Linux: a running process's memory, listed through /proc/PID/mem at its addresses.
// A helper process of the tests holds markers at addresses it prints; stopped, its readable
// ranges are copied into a file and the two listings compared; killed while it is listed, it must
// leave whole lines and the message; another user's process is refused.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_posix.h"

namespace zenkar::e2e {
namespace {

constexpr char kAnsiMarker[] = "ZenkarHeapMarker-8bit";
constexpr char kWideMarker[] = "ZenkarWideMarker";
constexpr std::uint64_t kPage = 4096;

const std::vector<std::vector<std::string>> kModes = {{}, {"-r"}, {"-d"}};

// A record line as the tool prints it: the offset in at least 8 hexadecimal digits.
std::string Line(std::uint64_t offset, char kind, const std::string& text) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%08" PRIX64 ": %c ", offset, kind);
  return prefix + text + "\n";
}

bool HasLine(const std::string& listing, const std::string& line) {
  return listing.compare(0, line.size(), line) == 0 ||
         listing.find("\n" + line) != std::string::npos;
}

// The helper, running with its standard input on a pipe of the test's: it waits until that ends.
class Helper {
 public:
  Helper() = default;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() { Kill(); }

  // Starts the helper (after `prefix`, a command that starts it, if any) and reads the addresses
  // it prints, waiting at most half a minute for them.
  bool Start(const std::vector<std::string>& prefix, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    std::vector<std::string> words = prefix;
    words.push_back(HELPER_PATH);
    words.insert(words.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      Exec(words);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string text;
    while (std::count(text.begin(), text.end(), '\n') < 2) {
      pollfd p = {out[0], POLLIN, 0};
      char block[256];
      ssize_t got = 0;
      if (poll(&p, 1, 30000) <= 0 || (got = read(out[0], block, sizeof block)) <= 0) break;
      text.append(block, static_cast<std::size_t>(got));
    }
    close(out[0]);
    unsigned long long heap = 0, wide = 0;
    if (std::sscanf(text.c_str(), "heap %llx\nwide %llx", &heap, &wide) != 2) return false;
    heap_ = heap;
    wide_ = wide;
    return true;
  }

  // Stops it, as `kill -STOP` does, and waits until it has stopped.
  void Stop() {
    int status = 0;
    kill(pid_, SIGSTOP);
    waitpid(pid_, &status, WUNTRACED);
  }

  // Ends it and waits until it is gone, its memory with it.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(stdin_);
    pid_ = -1;
  }

  pid_t pid() const { return pid_; }
  std::string mem() const { return "/proc/" + std::to_string(pid_) + "/mem"; }
  std::uint64_t heap() const { return heap_; }
  std::uint64_t wide() const { return wide_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::uint64_t heap_ = 0, wide_ = 0;
};

class ProcessMemoryTest : public E2ePosixTest {
 protected:
  void SetUp() override {
    // Only Linux has a file for a process's memory; the build under test must be the native one.
    if (std::getenv("VO_DED_COMMAND") != nullptr) {
      GTEST_SKIP() << "no process memory file for the build VO_DED_COMMAND names";
    }
    E2ePosixTest::SetUp();
  }
};

TEST_F(ProcessMemoryTest, MarkersAreListedAtTheirAddresses) {
  Helper helper;
  ASSERT_TRUE(helper.Start({}, {}));
  if (helper.wide() >> 32 == 0) std::printf("note: no mapping could be placed above 4 GiB\n");
  const std::string ansi = Line(helper.heap(), 'A', kAnsiMarker);
  const std::string wide = Line(helper.wide(), 'U', kWideMarker);
  // The process's file, its main thread's, and a link to it: what the file is counts, not its
  // name.
  const std::string task =
      "/proc/" + std::to_string(helper.pid()) + "/task/" + std::to_string(helper.pid()) + "/mem";
  ASSERT_EQ(symlink(helper.mem().c_str(), Path("memory").c_str()), 0);
  for (const std::string& name : {helper.mem(), task, Path("memory")}) {
    for (const auto& mode : kModes) {
      std::vector<std::string> args = mode;
      args.push_back(name);
      const Result r = Run(args);
      EXPECT_EQ(r.status, 0) << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_TRUE(HasLine(r.out, ansi)) << name << ": no line " << ansi;
      EXPECT_TRUE(HasLine(r.out, wide)) << name << ": no line " << wide;
    }
  }
}

// Only a file of procfs named mem is a process's memory.
TEST_F(ProcessMemoryTest, AFileNamedMemIsAFile) {
  Write("mem", std::string("a file named mem\0", 17));
  EXPECT_EQ(RunTool({{"mem"}}), Exited(0, "00000000: A a file named mem\n", ""));
}

// A stretch of readable memory, and where it lies in the copy.
struct Island {
  std::uint64_t address = 0;
  std::string bytes;
  std::uint64_t offset = 0;
};

// The helper's readable ranges as its maps and reads give them: a range is read up to the first
// read the system refuses, and the rest of it counts as zeros, as the tool takes it. Ranges that
// adjoin make one island. `end` is where the last readable range ends.
std::vector<Island> ReadIslands(pid_t pid, std::uint64_t& end) {
  std::vector<Island> islands;
  std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
  const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  end = 0;
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, stop = 0;
    char perms[8] = "";
    if (std::sscanf(line.c_str(), "%llx-%llx %7s", &start, &stop, perms) != 3) continue;
    if (perms[0] != 'r') continue;
    end = stop;
    std::string bytes(stop - start, '\0');
    std::uint64_t got = 0;
    while (got < bytes.size() && start + got <= INT64_MAX) {
      const ssize_t n =
          pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
      if (n <= 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    bytes.resize(got);
    if (got == 0) continue;
    if (!islands.empty() && islands.back().address + islands.back().bytes.size() == start) {
      islands.back().bytes += bytes;
    } else {
      islands.push_back({start, bytes, 0});
    }
  }
  close(fd);
  return islands;
}

// A stopped process's memory lists as a file holding its readable bytes at their addresses and
// zeros elsewhere would. Such a file would reach past 128 TiB, beyond what most file systems hold
// and what any process can map; so the islands of readable bytes are copied into a file with
// a page of zeros between them instead, and its listing, through the mapped path and through the
// plain reference, is moved back to the addresses. That listing is the same as the one at the
// addresses: two zero bytes end every run (a UTF-16 run takes at most the first as the high byte
// of its last unit), and no run starts at a zero, so a stretch of zeros of any length from two up
// lists nothing and ends what is before it in the same way; only the offsets of the islands move.
TEST_F(ProcessMemoryTest, AStoppedProcessListsAsAFileOfItsReadableRanges) {
  Helper helper;
  ASSERT_TRUE(helper.Start({}, {}));
  helper.Stop();
  std::uint64_t end = 0;
  const std::vector<Island> islands = [&] {
    std::vector<Island> found = ReadIslands(helper.pid(), end);
    std::uint64_t offset = 0;
    for (Island& i : found) {
      i.offset = offset;
      offset += i.bytes.size() + kPage;
    }
    return found;
  }();
  ASSERT_FALSE(islands.empty());

  const std::string copy = Path("copy.bin");
  {
    const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const Island& last = islands.back();
    std::uint64_t size = last.offset + last.bytes.size();
    // Where the memory goes on as zeros past its last readable byte, so does the copy.
    if (end > last.address + last.bytes.size()) size += kPage;
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const Island& i : islands) {
      // Only the pages that hold more than zeros, so that the copy stays small on disk.
      for (std::uint64_t p = 0; p < i.bytes.size(); p += kPage) {
        const std::uint64_t n = std::min<std::uint64_t>(kPage, i.bytes.size() - p);
        if (i.bytes.find_first_not_of('\0', p) >= p + n) continue;
        ASSERT_EQ(pwrite(fd, i.bytes.data() + p, n, static_cast<off_t>(i.offset + p)),
                  static_cast<ssize_t>(n));
      }
    }
    close(fd);
  }

  // The copy's listing with each offset moved to its address.
  auto at_addresses = [&](const std::string& listing) {
    std::string moved;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(':');
      const std::uint64_t offset = std::stoull(line.substr(0, colon), nullptr, 16);
      std::size_t k = 0;
      while (k + 1 < islands.size() && islands[k + 1].offset <= offset) ++k;
      moved += Line(islands[k].address + (offset - islands[k].offset), line[colon + 2],
                    line.substr(colon + 4));
    }
    return moved;
  };

  for (const auto& mode : kModes) {
    std::vector<std::string> args = mode;
    args.push_back(copy);
    const Result file = Run(args);
    ASSERT_EQ(file.status, 0);
    std::string command = REFERENCE_DUMP_PATH;
    for (const std::string& a : args) command += " '" + a + "'";
    std::string reference;
    if (std::FILE* p = popen(command.c_str(), "r")) {
      char block[1 << 16];
      for (std::size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;)
        reference.append(block, n);
      EXPECT_EQ(pclose(p), 0);
    }
    EXPECT_EQ(file.out, reference);

    args.back() = helper.mem();
    const Result memory = Run(args);
    EXPECT_EQ(memory.status, 0);
    EXPECT_EQ(memory.err, "");
    EXPECT_EQ(memory.out, at_addresses(file.out));
    EXPECT_TRUE(HasLine(memory.out, Line(helper.wide(), 'U', kWideMarker)));
  }
}

// The process is killed while its memory is listed: every line before the message is whole and
// is the stopped process's own, the rest is missing, and the status tells. The helper holds far
// more text (32 MiB) than the tool reads ahead of what it has written (a few MiB on two threads),
// and the tool's output is a pipe that the test stops reading; so when the helper dies, most of
// its memory is still unread.
TEST_F(ProcessMemoryTest, AProcessThatEndsWhileListedLeavesWholeLinesAndTheMessage) {
  Helper helper;
  ASSERT_TRUE(helper.Start({}, {"--text", "32"}));
  helper.Stop();
  const Result full = Run({helper.mem()});
  ASSERT_EQ(full.status, 0);
  ASSERT_GT(full.out.size(), std::size_t{32} << 20);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Launch launch({helper.mem()}, fds[1]);
  // Two threads read a few MiB ahead, on any machine.
  launch.env = {{"VO_DED_THREADS", "2"}};
  const pid_t tool = Start(launch);
  close(fds[1]);
  std::string out;
  auto read_some = [&](std::size_t most) {
    char block[4096];
    while (most > 0) {
      const ssize_t n = read(fds[0], block, std::min(sizeof block, most));
      if (n <= 0) break;
      out.append(block, static_cast<std::size_t>(n));
      most -= static_cast<std::size_t>(n);
    }
  };
  read_some(4096);
  const std::string mem = helper.mem();
  helper.Kill();
  read_some(SIZE_MAX);
  close(fds[0]);
  const Ending e = Finish(tool, launch);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "vo.ded: " + mem + ": No such process\n");
  EXPECT_LT(out.size(), full.out.size());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(full.out.compare(0, out.size(), out), 0);
}

// A process's page tables in KiB, as its status tells them.
std::uint64_t PageTables(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPTE:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// Whether the system tells where a process's pages are (Linux 6.7 on): a scan of no pages.
bool PageScanWorks() {
  const int fd = open("/proc/self/pagemap", O_RDONLY);
  if (fd < 0) return false;
  std::uint64_t regions[3];
  std::uint64_t scan[12] = {sizeof scan, 0, 0, 0, 0, reinterpret_cast<std::uintptr_t>(regions),
                            1,           0, 0, 0, 0, 1 << 3};
  const bool works = ioctl(fd, _IOWR('f', 16, decltype(scan)), scan) >= 0;
  close(fd);
  return works;
}

// 64 GiB reserved and written on one page: only the written page is read. Reading the rest would
// not change the listing (its pages read as zeros), but it would make the system give the helper
// page tables for all of it, 128 MiB of them.
TEST_F(ProcessMemoryTest, OnlyTheWrittenPagesOfAReservationAreRead) {
  if (!PageScanWorks()) GTEST_SKIP() << "this kernel cannot tell where a process's pages are";
  Helper helper;
  if (!helper.Start({}, {"--reserve", "64"})) {
    GTEST_SKIP() << "the system does not let the helper reserve 64 GiB";
  }
  const std::uint64_t before = PageTables(helper.pid());
  const Result r = Run({helper.mem()});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(HasLine(r.out, Line(helper.wide(), 'U', kWideMarker)));
  EXPECT_LT(PageTables(helper.pid()), before + 4096);
}

TEST_F(ProcessMemoryTest, AnotherUsersProcessIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "running the helper and the tool as two other users needs root";
  if (std::system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv here";
  Helper helper;
  ASSERT_TRUE(
      helper.Start({"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups", "--"}, {}));
  Launch launch({helper.mem()});
  launch.unprivileged = true;  // the user nobody, 65534
  EXPECT_EQ(RunTool(launch), Exited(1, "", "vo.ded: " + helper.mem() + ": Permission denied\n"));
}

}  // namespace
}  // namespace zenkar::e2e
