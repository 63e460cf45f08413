// Progress on the terminal while a long input is listed elsewhere: how far, how fast, how long
// still. Shown only to a person watching: standard error is a terminal (a console) and standard
// output is not, VO_DED_PROGRESS is not 0, and the work has taken about a second. One line,
// redrawn in place a few times a second and erased before the tool says or does anything else.
#ifndef ZENKAR_CLI_PROGRESS_H_
#define ZENKAR_CLI_PROGRESS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zenkar {

// A byte count in the units people read: "1023 B", "1.50 KiB", "12.3 MiB", "123 GiB". Three
// digits at most after KiB, cut rather than rounded, so a count never shows more than it is
// (1023.99 KiB is "1023 KiB", not "1024 KiB").
std::string FormatBytes(std::uint64_t bytes);

// A time left, whole seconds rounded up: "0:07", "59:59", "1:00:00".
std::string FormatTimeLeft(std::uint64_t seconds);

// The progress line: "312 MiB of 1.00 GiB (30%), 104 MiB/s, 0:07 left" where the input's size is
// known, "312 MiB read, 104 MiB/s" where it is not. The time left is left out while the rate is
// 0, as nothing can be told then.
std::string ProgressText(std::uint64_t done, std::optional<std::uint64_t> size,
                         double bytes_per_second);

// The line on the terminal while it lives; the destructor stops it and erases what it drew.
class ProgressLine {
 public:
  explicit ProgressLine(std::optional<std::uint64_t> size);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // The listing's position, which the dump publishes.
  std::atomic<std::uint64_t>* done();

 private:
  struct State;
  // Shared with the drawing thread, which is never joined: the tool's end need not wait for it
  // to be scheduled, which on a busy machine can take longer than a small file's listing.
  std::shared_ptr<State> state_;
};

// A progress line for an input of `size` bytes (none: a stream) when someone is watching and the
// listing goes elsewhere; null otherwise.
std::unique_ptr<ProgressLine> StartProgress(std::optional<std::uint64_t> size);

}  // namespace zenkar

#endif  // ZENKAR_CLI_PROGRESS_H_
