// Standard error as a terminal on a POSIX system.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cli/terminal.h"

namespace zenkar {
namespace {

// The signals that end the tool by default while it may be drawing: Ctrl-C, a kill, the
// terminal's hang-up, a reader gone.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Columns to erase should such a signal end the tool; read in the handler, so lock-free atomics.
std::atomic<std::size_t> erase_columns{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);
// Who has the terminal: nobody, a thread that writes to it (with the ending signals blocked, so
// that their handler never runs on it), or the handler, after which nobody writes again.
enum Writer : int { kIdle, kWriting, kEnding };
std::atomic<int> writer{kIdle};
static_assert(std::atomic<int>::is_always_lock_free);

void WriteAll(const char* text, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Only async-signal-safe calls: poll, write, tcgetpgrp, getpgrp, signal, raise. The ending
// signals are blocked while it runs, so the one raised ends the tool, as it would have by
// default, once the handler returns.
void EraseThenEnd(int signo) {
  const int saved = errno;
  // A line being written on another thread is let finish first, or it would land after the
  // erasing; for a second at most, in case the terminal takes no more (flow control).
  for (int waited = 0; waited < 1000; ++waited) {
    int idle = kIdle;
    if (writer.compare_exchange_strong(idle, kEnding) || idle == kEnding) break;
    poll(nullptr, 0, 1);
  }
  static const char kSpaces[] = "                                                                ";
  std::size_t left = erase_columns.load();
  const pid_t owner = tcgetpgrp(STDERR_FILENO);
  if (left > 0 && (owner < 0 || owner == getpgrp())) {
    WriteAll("\r", 1);
    while (left > 0) {
      const std::size_t n = left < sizeof kSpaces - 1 ? left : sizeof kSpaces - 1;
      WriteAll(kSpaces, n);
      left -= n;
    }
    WriteAll("\r", 1);
  }
  signal(signo, SIG_DFL);
  raise(signo);
  errno = saved;
}

// Once, when a line is first drawn, and only in place of the default: a signal the tool was
// started with ignored (SIGINT for a job started in the background by a script, SIGPIPE by
// a service) stays ignored.
void EraseOnEndingSignals() {
  static bool armed = false;
  if (armed) return;
  armed = true;
  struct sigaction act = {};
  act.sa_handler = EraseThenEnd;
  sigemptyset(&act.sa_mask);
  for (const int signo : kEndingSignals) sigaddset(&act.sa_mask, signo);
  act.sa_flags = SA_RESTART;
  for (const int signo : kEndingSignals) {
    struct sigaction old = {};
    if (sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      sigaction(signo, &act, nullptr);
    }
  }
}

}  // namespace

bool WatchedWhileOutputRedirected() {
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

void WriteToTerminal(const std::string& text, std::size_t drawn) {
  sigset_t ending, old;
  sigemptyset(&ending);
  for (const int signo : kEndingSignals) sigaddset(&ending, signo);
  pthread_sigmask(SIG_BLOCK, &ending, &old);
  int idle = kIdle;
  if (writer.compare_exchange_strong(idle, kWriting)) {
    if (drawn > 0) EraseOnEndingSignals();
    WriteAll(text.data(), text.size());
    erase_columns.store(drawn);
    int writing = kWriting;
    writer.compare_exchange_strong(writing, kIdle);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace zenkar
