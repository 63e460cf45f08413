// The entry function: command line, input, dump loop, and an honest exit status.
#include "cli/vo_ded.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <new>

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/output_error.h"
#include "cli/progress.h"
#include "dump/input_dump.h"
#include "dump/processors.h"
#include "input/fault_guard.h"
#include "input/input.h"

namespace zenkar {
namespace {

// Standard output through the C runtime, so that on Windows its text mode turns each LF into
// CR LF. Record lines arrive in large pieces, and the runtime buffers them as it does for the
// kind of output (by lines for a terminal); when the input makes the tool wait, Push sends out
// everything found so far. The first failed write is remembered.
class StdoutWriter : public RecordWriter {
 public:
  int error() const { return error_; }

  // Flushes the records and the runtime's buffer and closes the stream; false if anything
  // written was lost. Closing an output that was never open loses nothing, so it is no failure.
  bool Finish() {
    bool ok = Flush();
    if (ok && std::fflush(stdout) != 0) ok = Fail();
    if (ok && std::ferror(stdout)) ok = Fail();
    if (std::fclose(stdout) != 0 && ok && errno != EBADF) ok = Fail();
    return ok;
  }

 protected:
  bool WriteOut(const char* bytes, std::size_t n) override {
    return std::fwrite(bytes, 1, n, stdout) == n || Fail();
  }
  bool PushOut() override { return std::fflush(stdout) == 0 || Fail(); }

 private:
  bool Fail() {
    if (error_ == 0) error_ = FailedOutputError();
    return false;
  }
  int error_ = 0;
};

// The threads to walk with: VO_DED_THREADS when it holds a number from 1 up, else one for each
// processor the tool may run on; never more than the dump's plan can use, however many
// processors a machine reports.
int ThreadsToUse() {
  long n = UsableProcessors();
  if (const char* v = std::getenv("VO_DED_THREADS"); v != nullptr && *v != '\0') {
    char* end = nullptr;
    const long asked = std::strtol(v, &end, 10);
    if (*end == '\0' && asked >= 1) n = asked;
  }
  return static_cast<int>(std::clamp<long>(n, 1, kMostThreads));
}

ExitStatus Dump(const BasicCommandLine<NameChar>& cl, RecordWriter& out) {
  const OpenedInput opened = OpenInput(cl.file);
  if (!opened.input) {
    ReportInputError(cl.file, opened.Reason());
    if (cl.file[0] == '-') ReportTakenAsFileName(cl.file);
    return ExitStatus::Failure;
  }
  std::unique_ptr<ProgressLine> progress = StartProgress(opened.input->KnownSize());
  DumpEnd end;
  try {
    end = DumpInput(*opened.input, cl.charset, ThreadsToUse(), out,
                    progress ? progress->done() : nullptr);
  } catch (const std::bad_alloc&) {
    // The walk asks for what it needs up front and goes on with less when refused; what is left
    // (a small allocation on this thread) failing means even one thread cannot go on. Every
    // record written so far is whole: records reach the output only once ended.
    end = {};
    end.read_error = static_cast<int>(OutOfMemoryError());
  }
  progress.reset();  // the line erased before any message
  if (end.faulted) {
    // Another process cut the file short under the mapping, or the device failed to read a page
    // of it: the same signal, told apart by the file's size now, with the system's reason where
    // it gives one. What was printed stays; the record that the fault interrupted was dropped
    // rather than left half a line.
    const std::uint64_t mapped = opened.input->KnownSize().value_or(0);
    std::string reason = "the file shrank while it was being read";
    if (CauseOfFault(cl.file, mapped) != FaultCause::FileShrank) {
      reason = "the file could not be read while it was mapped";
      if (end.fault_error != 0) reason += ": " + SystemErrorText(end.fault_error);
    }
    ReportInputError(cl.file, reason);
    return ExitStatus::Failure;
  }
  if (end.read_error != 0) {
    ReportInputError(cl.file, SystemErrorText(static_cast<std::uint32_t>(end.read_error)));
    return ExitStatus::Failure;
  }
  return ExitStatus::Success;
}

}  // namespace

int VoDedMain(int argc, const NameChar* const* argv) {
  const BasicCommandLine<NameChar> cl = ParseCommandLine(argc, argv);
  StdoutWriter out;
  ExitStatus status;
  if (cl.show_usage) {
    PrintUsage(out);
    status = cl.usage_status;
    if (cl.mistake != Mistake::None) {
      // The usage screen first, so that on a terminal the line saying what was wrong comes last.
      out.Push();
      ReportCommandLineError(cl.not_an_option, MistakeText(cl));
    }
  } else {
    status = Dump(cl, out);
  }
  if (!out.Finish()) {
    if (out.error() != EPIPE || !QuietWhenReaderGone()) {
      ReportOutputError(std::strerror(out.error()));
    }
    return static_cast<int>(ExitStatus::Failure);
  }
  return static_cast<int>(status);
}

}  // namespace zenkar
