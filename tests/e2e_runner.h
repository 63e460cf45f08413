// Runs the built vo.ded as a user would: in a folder of its own, with standard output captured,
// sent to /dev/full or closed, and standard error captured.
//
// VO_DED_COMMAND, when set, replaces the executable with a command line (split at spaces), for
// instance "wine /path/vo.ded.exe"; VO_DED_CRLF=1 then says that it is the Windows build: its
// standard output and standard error are in text mode, so CR LF line ends are expected, and the
// cases that differ there take their Windows expectations. VO_DED_PIPE_FEEDER names the Windows
// helper pipe_feeder.exe, which serves a named pipe to the Windows build.
#ifndef ZENKAR_TESTS_E2E_RUNNER_H_
#define ZENKAR_TESTS_E2E_RUNNER_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_bytes.h"

namespace zenkar::e2e {

using testing::Hex;

inline const char kUsage[] =
    "vo.ded " ZENKAR_VERSION
    " lists the readable text inside any file: 8-bit and UTF-16 runs, with their offsets.\n"
    "\n"
    "Zenkar\n"
    "\n"
    "Usage:  vo.ded [-r|-d] Victim [> LogFile]\n"
    "\n"
    "r - allow russian charset (Win-1251)\n"
    "d - allow russian charset (DOS 866)\n"
    "\n"
    "complains_n_suggestions: see \"Reporting problems\" in the README\n";

// Where the tool's standard output goes.
enum class Out { Capture, DevFull, Closed };

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> ToolCommand() {
  std::vector<std::string> words;
  if (const char* cmd = std::getenv("VO_DED_COMMAND"); cmd != nullptr && *cmd != '\0') {
    std::istringstream in(cmd);
    for (std::string w; in >> w;) words.push_back(w);
  } else {
    words.push_back(VO_DED_PATH);
  }
  return words;
}

// In a forked child with its descriptors in place: runs the command line `words`; never returns.
[[noreturn]] inline void Exec(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

inline bool ExpectCrLf() {
  const char* v = std::getenv("VO_DED_CRLF");
  return v != nullptr && std::string(v) == "1";
}

inline bool WindowsBuild() { return ExpectCrLf(); }

inline std::string WithLineEnds(const std::string& text) {
  if (!ExpectCrLf()) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each test gets a folder of its own, which is also the tool's working folder.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zenkar_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // `in` is standard input's path; a FIFO there opens without waiting for a writer.
  Result Run(const std::vector<std::string>& args, Out out = Out::Capture,
             const std::string& in = "/dev/null") {
    std::vector<std::string> words = ToolCommand();
    words.insert(words.end(), args.begin(), args.end());
    const std::string out_path = dir_ + "/.stdout", err_path = dir_ + "/.stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      const int in_fd = open(in.c_str(), O_RDONLY | O_NONBLOCK);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in_fd, 0);
      dup2(err, 2);
      if (out == Out::Closed) {
        close(1);
      } else {
        const int fd = out == Out::DevFull
                           ? open("/dev/full", O_WRONLY)
                           : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
      }
      Exec(words);
    }
    Result r;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = ReadFile(out_path);
    r.err = ReadFile(err_path);
    std::remove(out_path.c_str());
    return r;
  }

  std::string dir_;
};

}  // namespace zenkar::e2e

#endif  // ZENKAR_TESTS_E2E_RUNNER_H_
