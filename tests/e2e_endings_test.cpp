// End to end on a POSIX system: how the tool ends when it is stopped from outside. Ctrl-C, SIGTERM
// and SIGHUP while the progress line is drawn erase it and end the tool with that signal; a
// reader that goes away while SIGPIPE is ignored gives status 1 and says so.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_posix.h"

namespace zenkar::e2e {
namespace {

class E2eEndingsTest : public E2ePosixTest {};

// A pseudo-terminal that passes bytes through unchanged but, as a user's does, turns Ctrl-C into
// SIGINT for its foreground job: fds[0] the side the test reads and types on, fds[1] the terminal
// the tool is given. Empty, or why there is none.
std::string OpenTerminal(int fds[2]) {
  fds[0] = posix_openpt(O_RDWR | O_NOCTTY);
  if (fds[0] < 0) return std::string("no pseudo-terminal: posix_openpt: ") + strerror(errno);
  struct termios mode;
  if (grantpt(fds[0]) != 0 || unlockpt(fds[0]) != 0 ||
      (fds[1] = open(ptsname(fds[0]), O_RDWR | O_NOCTTY)) < 0 || tcgetattr(fds[1], &mode) != 0) {
    return std::string("no pseudo-terminal: ") + strerror(errno);
  }
  cfmakeraw(&mode);
  mode.c_lflag |= ISIG;
  if (tcsetattr(fds[1], TCSANOW, &mode) != 0) return std::string("tcsetattr: ") + strerror(errno);
  return "";
}

// Reads `fd` into `got` until it holds `until` (or, with none, until the other side has closed:
// a terminal then reads as EIO), or until `deadline`; true if that came about.
bool ReadUntil(int fd, std::string& got, std::chrono::steady_clock::time_point deadline,
               const char* until = nullptr) {
  for (;;) {
    if (until != nullptr && got.find(until) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return until == nullptr;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// What a terminal's line shows once it has taken `bytes`: "\r" goes back to the line's start,
// and every other byte takes the next column.
std::string ShownLine(const std::string& bytes) {
  std::string line;
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else {
      if (column == line.size()) line += ' ';
      line[column++] = c;
    }
  }
  return line;
}

// The tool lists a FIFO whose writer stays and sends nothing more: a listing that goes on until
// it is stopped. It runs as the foreground job of its own terminal (setsid -c), where its
// progress line is drawn; once the line shows, the signal comes, typed or sent. Nothing here
// waits for time to pass: only for the terminal, with a deadline for a tool that never draws.
TEST_F(E2eEndingsTest, SignalThatEndsTheToolErasesTheProgressLine) {
  if (WindowsBuild()) GTEST_SKIP() << "Wine gives a pseudo-terminal no console to draw on";
  const struct {
    const char* name;
    int signal;
    bool typed;  // Ctrl-C on the terminal, rather than kill
  } cases[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int terminal[2] = {-1, -1};
    const std::string error = OpenTerminal(terminal);
    if (!error.empty()) GTEST_SKIP() << error;
    const std::string fifo = Path(std::string("input-") + c.name);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    // Read and write: the tool's open finds a writer, and the test's never waits for a reader.
    const int feed = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(feed, 0) << strerror(errno);
    const std::string text = "text before the pause\n";
    ASSERT_EQ(write(feed, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    Launch launch({}, out[1]);
    launch.command = {"setsid", "-c", "@", fifo};
    launch.stdin_fd = terminal[1];
    launch.stderr_fd = terminal[1];
    const pid_t pid = Start(launch);
    close(terminal[1]);
    close(out[1]);
    // The text listed, and the line drawn: the tool waits for more.
    std::string listed, shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    EXPECT_TRUE(ReadUntil(out[0], listed, deadline, "\n")) << listed;
    EXPECT_TRUE(ReadUntil(terminal[0], shown, deadline, "/s"))
        << "no progress line; the terminal shows \"" << shown << "\"";
    if (c.typed) {
      EXPECT_EQ(write(terminal[0], "\x03", 1), 1);
    } else {
      EXPECT_EQ(kill(pid, c.signal), 0);
    }
    EXPECT_TRUE(ReadUntil(terminal[0], shown, deadline));
    EXPECT_TRUE(ReadUntil(out[0], listed, deadline));
    close(terminal[0]);
    close(out[0]);
    const Ending ending = Finish(pid, launch);
    close(feed);
    EXPECT_EQ(ending.signal, c.signal);
    EXPECT_EQ(listed, "00000000: A text before the pause\n");
    // Drawn, then blanks over it and the cursor back at its start; never a new line.
    EXPECT_EQ(shown.rfind("\rvo.ded: ", 0), 0u) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\r') << shown;
    EXPECT_EQ(ShownLine(shown).find_first_not_of(' '), std::string::npos) << shown;
  }
}

// Where SIGPIPE is ignored (by a shell's trap, a service, a language's runtime), a reader that
// goes away is a failed write like any other: status 1 and a line that says so, as a user sees
// it from a pipeline, on one thread and on several.
TEST_F(E2eEndingsTest, ReaderGoneWithSigpipeIgnoredIsAnError) {
  if (WindowsBuild()) GTEST_SKIP() << "Windows has no SIGPIPE to ignore";
  std::string text;
  for (int i = 0; text.size() < (16 << 20); ++i) text += "line " + std::to_string(i) + "\n";
  const std::string path = Write("big.txt", text);
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    Launch launch;
    launch.command = {
        "bash", "-c", "trap '' PIPE; \"$@\" | head -c1 >/dev/null; exit ${PIPESTATUS[0]}",
        "bash", "@",  path};
    launch.env = {{"VO_DED_THREADS", threads}};
    EXPECT_EQ(RunTool(launch), Exited(1, "", "vo.ded: standard output: Broken pipe\n"));
  }
}

}  // namespace
}  // namespace zenkar::e2e
