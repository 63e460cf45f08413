// A pseudo-terminal for the end-to-end suites on a POSIX system, reading what the tool writes
// (to a terminal or a pipe) until it shows what a test waits for, and what a terminal's line
// shows once it has taken some bytes. Nothing here waits for time to pass: only for the tool,
// with a deadline for a tool that never writes what is waited for.
#ifndef ZENKAR_TESTS_E2E_TERMINAL_H_
#define ZENKAR_TESTS_E2E_TERMINAL_H_

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zenkar::e2e {

// A pseudo-terminal that passes bytes through unchanged (no LF turned into CR LF): fds[0] the
// side the test reads and types on, fds[1] the terminal the tool is given. With `signals`, as a
// user's does, it turns Ctrl-C into SIGINT for its foreground job. Empty, or why there is none.
inline std::string OpenTerminal(int fds[2], bool signals = false) {
  fds[0] = posix_openpt(O_RDWR | O_NOCTTY);
  if (fds[0] < 0) return std::string("no pseudo-terminal: posix_openpt: ") + strerror(errno);
  struct termios mode;
  if (grantpt(fds[0]) != 0 || unlockpt(fds[0]) != 0 ||
      (fds[1] = open(ptsname(fds[0]), O_RDWR | O_NOCTTY)) < 0 || tcgetattr(fds[1], &mode) != 0) {
    return std::string("no pseudo-terminal: ") + strerror(errno);
  }
  cfmakeraw(&mode);
  if (signals) mode.c_lflag |= ISIG;
  if (tcsetattr(fds[1], TCSANOW, &mode) != 0) return std::string("tcsetattr: ") + strerror(errno);
  return "";
}

// What is waited for in the text read from the first descriptor.
using Awaited = std::function<bool(const std::string&)>;

inline Awaited Holds(const char* text) {
  return [text](const std::string& got) { return got.find(text) != std::string::npos; };
}

inline Awaited HoldsLines(std::size_t lines) {
  return [lines](const std::string& got) {
    return static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) >= lines;
  };
}

// Reads each of `fds` into its `got` until what the first has given is `awaited` or, with nothing
// awaited, until every writer has closed (a terminal whose other side has closed reads as EIO);
// true if that came about before `deadline`.
inline bool ReadUntil(const std::vector<int>& fds, std::vector<std::string>& got,
                      std::chrono::steady_clock::time_point deadline,
                      const Awaited& awaited = nullptr) {
  std::vector<bool> open(fds.size(), true);
  for (;;) {
    if (awaited && awaited(got[0])) return true;
    if (std::find(open.begin(), open.end(), true) == open.end()) return !awaited;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    std::vector<pollfd> polled;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (open[i]) polled.push_back({fds[i], POLLIN, 0});
    }
    if (poll(polled.data(), polled.size(), static_cast<int>(left.count())) <= 0) continue;
    for (const pollfd& p : polled) {
      if (p.revents == 0) continue;
      const std::size_t i = std::find(fds.begin(), fds.end(), p.fd) - fds.begin();
      char buf[4096];
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        open[i] = false;
      } else {
        got[i].append(buf, static_cast<std::size_t>(n));
      }
    }
  }
}

inline bool ReadUntil(int fd, std::string& got, std::chrono::steady_clock::time_point deadline,
                      const Awaited& awaited = nullptr) {
  std::vector<std::string> one = {std::move(got)};
  const bool came = ReadUntil(std::vector<int>{fd}, one, deadline, awaited);
  got = std::move(one[0]);
  return came;
}

// What a terminal's line shows once it has taken `bytes`: "\r" goes back to the line's start,
// and every other byte takes the next column.
inline std::string ShownLine(const std::string& bytes) {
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

}  // namespace zenkar::e2e

#endif  // ZENKAR_TESTS_E2E_TERMINAL_H_
