// Runs the built vo.ded on a POSIX system the ways a shell would: with its standard input and
// output on pipes or files, with signals set or ignored, as another user, with variables set,
// through a shell; and tells how it ended. With VO_DED_COMMAND set (the Windows build under Wine),
// the same runs start that command instead, and each case that has no Windows counterpart skips
// itself, saying why.
#ifndef ZENKAR_TESTS_E2E_POSIX_H_
#define ZENKAR_TESTS_E2E_POSIX_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_runner.h"

namespace zenkar::e2e {

// Whether the tool and the suites are built with a sanitizer: then its shadow memory does not fit
// under an address-space limit, and its threads count against a limit on processes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// How a run ended: the exit status, or the signal that ended it.
struct Ending {
  int status = -1;  // -1 when a signal ended the run
  int signal = 0;
  std::string out;
  std::string err;
};

inline bool operator==(const Ending& a, const Ending& b) {
  return a.status == b.status && a.signal == b.signal && a.out == b.out && a.err == b.err;
}

inline void PrintTo(const Ending& e, std::ostream* os) {
  *os << "status " << e.status << ", signal " << e.signal << ", stdout \"" << e.out
      << "\", stderr \"" << e.err << "\"";
}

inline Ending Exited(int status, const std::string& out, const std::string& err) {
  return {status, 0, out, err};
}

inline Ending Killed(int signal) { return {-1, signal, "", ""}; }

struct Launch {
  Launch() = default;
  Launch(std::vector<std::string> tool_args, int out_fd = -1)  // NOLINT: a brace list reads well
      : args(std::move(tool_args)), stdout_fd(out_fd) {}

  std::vector<std::string> args;
  int stdout_fd = -1;           // the tool's standard output; -1: a file read back afterwards
  bool ignore_sigpipe = false;  // as a shell or a service that ignores SIGPIPE leaves it
  bool unprivileged = false;    // as the user nobody, through setpriv
  int stdin_fd = -1;            // the tool's standard input; -1: /dev/null
  int stderr_fd = -1;           // the tool's standard error; -1: a file read back afterwards
  std::vector<std::pair<std::string, std::string>> env;  // set for the tool
  // A command line that starts the tool itself (a shell, env): "@" in it stands for the tool.
  std::vector<std::string> command;
  bool native = false;  // the native build, whatever VO_DED_COMMAND names
};

// Sparse files made here: they take no room on disk. false if the file system cannot make one.
inline bool MakeSparse(const std::string& path, std::uint64_t size,
                       const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  bool ok = true;
  for (const auto& [offset, bytes] : pieces) {
    ok = ok && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                   static_cast<ssize_t>(bytes.size());
  }
  struct stat st;
  ok = ok && fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < size / 16;
  close(fd);
  return ok;
}

class E2ePosixTest : public E2eTest {
 protected:
  // The listing the native build makes of `args`, with the line ends of the build under test:
  // what the Windows build must print for the same bytes.
  Ending NativeListing(const std::vector<std::string>& args) {
    Launch launch{args};
    launch.native = true;
    Ending e = RunTool(launch);
    e.out = WithLineEnds(e.out);
    return e;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Starts vo.ded in the test's folder; standard error goes to a file that Finish reads, unless
  // the launch names a descriptor for it.
  pid_t Start(const Launch& launch) {
    std::vector<std::string> words;
    if (launch.unprivileged) {
      words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    const std::vector<std::string> tool =
        launch.native ? std::vector<std::string>{VO_DED_PATH} : ToolCommand();
    if (launch.command.empty()) {
      words.insert(words.end(), tool.begin(), tool.end());
      words.insert(words.end(), launch.args.begin(), launch.args.end());
    } else {
      for (const std::string& w : launch.command) {
        if (w == "@") {
          words.insert(words.end(), tool.begin(), tool.end());
        } else {
          words.push_back(w);
        }
      }
    }
    const std::string out_path = Path(".stdout"), err_path = Path(".stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      const int in = launch.stdin_fd >= 0 ? launch.stdin_fd : open("/dev/null", O_RDONLY);
      const int err = launch.stderr_fd >= 0
                          ? launch.stderr_fd
                          : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int out = launch.stdout_fd >= 0
                          ? launch.stdout_fd
                          : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // The test's other descriptors (the read end of a pipe above all) must not reach the tool.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      signal(SIGPIPE, launch.ignore_sigpipe ? SIG_IGN : SIG_DFL);
      for (const auto& [name, value] : launch.env) setenv(name.c_str(), value.c_str(), 1);
      Exec(words);
    }
    return pid;
  }

  Ending Finish(pid_t pid, const Launch& launch) {
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    Ending e;
    if (WIFEXITED(wstatus)) e.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) e.signal = WTERMSIG(wstatus);
    if (launch.stdout_fd < 0) e.out = ReadFile(Path(".stdout"));
    if (launch.stderr_fd < 0) e.err = ReadFile(Path(".stderr"));
    return e;
  }

  // Starts the tool with its standard output on a pipe, reads the first `n` bytes of what it writes
  // and closes the pipe: a reader that goes away (as `head` does) with far more still to come.
  // Returns the pid and the bytes read (fewer only if the tool closed its output first).
  std::pair<pid_t, std::string> StartAndLeaveEarly(Launch& launch, std::size_t n) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    launch.stdout_fd = fds[1];
    const pid_t pid = Start(launch);
    close(fds[1]);
    std::string head(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = read(fds[0], head.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    close(fds[0]);
    head.resize(got);
    return {pid, head};
  }

  Ending RunTool(const Launch& launch) { return Finish(Start(launch), launch); }
};

}  // namespace zenkar::e2e

#endif  // ZENKAR_TESTS_E2E_POSIX_H_
