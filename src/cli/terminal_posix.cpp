// Standard error as a terminal on a POSIX system.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cli/terminal.h"

namespace zenkar {
namespace {

// Columns to erase should SIGPIPE end the tool; read in the handler, so a lock-free atomic.
std::atomic<std::size_t> erase_columns{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

void WriteAll(const char* text, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Only async-signal-safe calls: write, signal, raise. The signal is blocked while its handler
// runs, so the raised one ends the tool, as SIGPIPE would have, once the handler returns.
void EraseThenDie(int) {
  const int saved = errno;
  static const char kSpaces[] = "                                                                ";
  std::size_t left = erase_columns.load();
  if (left > 0) {
    WriteAll("\r", 1);
    while (left > 0) {
      const std::size_t n = left < sizeof kSpaces - 1 ? left : sizeof kSpaces - 1;
      WriteAll(kSpaces, n);
      left -= n;
    }
    WriteAll("\r", 1);
  }
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
  errno = saved;
}

}  // namespace

bool ErrorIsTerminalOutputIsNot() {
  return isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1;
}

// A background job that writes to its terminal may be stopped (with `stty tostop`) and would
// draw over the foreground job's screen. A terminal that is not the tool's controlling one (no
// job control to ask) counts as its own.
bool MayDrawOnTerminal() {
  const pid_t owner = tcgetpgrp(STDERR_FILENO);
  return owner < 0 || owner == getpgrp();
}

int TerminalColumns() {
  struct winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WriteToTerminal(const std::string& text) { WriteAll(text.data(), text.size()); }

void EraseOnBrokenPipe(std::size_t columns) {
  static bool armed = false;
  if (!armed && columns > 0) {
    // Only in place of the default: a tool started with SIGPIPE ignored keeps it ignored.
    struct sigaction old = {};
    if (sigaction(SIGPIPE, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction act = {};
    act.sa_handler = EraseThenDie;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    if (sigaction(SIGPIPE, &act, nullptr) != 0) return;
    armed = true;
  }
  erase_columns.store(columns);
}

}  // namespace zenkar
