// End to end on a POSIX system: how the tool ends when it is stopped from outside. Ctrl-C, SIGTERM
// and SIGHUP while the progress line is drawn erase it and end the tool with that signal; a
// reader that goes away while SIGPIPE is ignored gives status 1 and says so.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_posix.h"
#include "e2e_terminal.h"

namespace zenkar::e2e {
namespace {

class E2eEndingsTest : public E2ePosixTest {};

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
    const std::string error = OpenTerminal(terminal, true);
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
    EXPECT_TRUE(ReadUntil(out[0], listed, deadline, Holds("\n"))) << listed;
    EXPECT_TRUE(ReadUntil(terminal[0], shown, deadline, Holds("/s")))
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
