// The progress line: its text, and the thread that draws it.
#include "cli/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "cli/terminal.h"
#include "input/thread.h"

namespace zenkar {
namespace {

using Clock = std::chrono::steady_clock;

// A small input is done before the line would show, and never shows it.
constexpr auto kFirstDraw = std::chrono::milliseconds(1000);
// Four times a second: alive to the eye, nothing to the walk.
constexpr auto kRedraw = std::chrono::milliseconds(250);
// The rate is that of the last few seconds, so that it follows a disk that slows down or a
// sparse file's holes passed over, rather than the average since the start.
constexpr auto kRateWindow = std::chrono::seconds(5);

// The longest line that fits the terminal as it is now.
std::size_t LineLimit() {
  const int columns = TerminalColumns();
  return columns > 1 ? static_cast<std::size_t>(columns) - 1 : SIZE_MAX;
}

}  // namespace

std::string FormatBytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  int unit = 0;
  while (unit + 1 < 5 && bytes >> (10 * (unit + 2)) != 0) ++unit;
  const int shift = 10 * (unit + 1);
  const std::uint64_t whole = bytes >> shift;
  // The fraction is below 2^50 (PiB), so a hundred times it fits in 64 bits.
  const std::uint64_t fraction = bytes & ((std::uint64_t{1} << shift) - 1);
  std::string text = std::to_string(whole);
  if (whole < 10) {
    const std::uint64_t hundredths = (fraction * 100) >> shift;
    text += '.';
    text += static_cast<char>('0' + hundredths / 10);
    text += static_cast<char>('0' + hundredths % 10);
  } else if (whole < 100) {
    text += '.';
    text += static_cast<char>('0' + ((fraction * 10) >> shift));
  }
  return text + " " + kUnits[unit];
}

std::string FormatTimeLeft(std::uint64_t seconds) {
  const std::uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  const auto two = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (h == 0) return std::to_string(m) + ":" + two(s);
  return std::to_string(h) + ":" + two(m) + ":" + two(s);
}

std::string ProgressText(std::uint64_t done, std::optional<std::uint64_t> size,
                         double bytes_per_second) {
  const std::uint64_t rate =
      bytes_per_second > 0 ? static_cast<std::uint64_t>(bytes_per_second) : 0;
  if (!size) return FormatBytes(done) + " read, " + FormatBytes(rate) + "/s";
  if (done > *size) done = *size;
  // Cut, not rounded: 100% only once the input is done.
  const std::uint64_t percent = *size == 0                  ? 100
                                : *size <= UINT64_MAX / 100 ? done * 100 / *size
                                                            : done / (*size / 100);
  std::string text = FormatBytes(done) + " of " + FormatBytes(*size) + " (" +
                     std::to_string(percent) + "%), " + FormatBytes(rate) + "/s";
  if (rate > 0) {
    const double left = std::ceil(static_cast<double>(*size - done) / bytes_per_second);
    text += ", " + FormatTimeLeft(static_cast<std::uint64_t>(left)) + " left";
  }
  return text;
}

struct ProgressLine::State {
  explicit State(std::optional<std::uint64_t> input_size) : size(input_size), start(Clock::now()) {}
  void Run();
  void RunDrawing();
  void Draw(const std::string& text);
  void Erase();

  std::atomic<std::uint64_t> done{0};
  const std::optional<std::uint64_t> size;
  const Clock::time_point start;  // the listing's, not the thread's, which may start later
  std::mutex mutex;
  std::condition_variable wake;
  // Under the mutex: once it is set, nothing more is drawn.
  bool stop = false;
  std::size_t drawn = 0;  // columns of the line on the terminal now
};

ProgressLine::ProgressLine(std::optional<std::uint64_t> size)
    : state_(std::make_shared<State>(size)) {
  // A system out of threads lists without the line rather than not at all.
  Thread thread;
  if (thread.Start([state = state_] { state->Run(); })) thread.Detach();
}

ProgressLine::~ProgressLine() {
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
    // With no memory left for the blanks, the line stays: the listing is what matters.
    try {
      state_->Erase();
    } catch (const std::bad_alloc&) {
    }
  }
  state_->wake.notify_one();
}

std::atomic<std::uint64_t>* ProgressLine::done() { return &state_->done; }

void ProgressLine::State::Run() {
  // The line's text is made anew each time; a system that has no memory for it ends the drawing,
  // not the tool.
  try {
    RunDrawing();
  } catch (const std::bad_alloc&) {
  }
}

void ProgressLine::State::RunDrawing() {
  struct Sample {
    Clock::time_point time;
    std::uint64_t done;
  };
  std::deque<Sample> samples{{start, 0}};
  Clock::time_point next = start + kFirstDraw;
  std::unique_lock<std::mutex> lock(mutex);
  while (!wake.wait_until(lock, next, [this] { return stop; })) {
    const Clock::time_point now = Clock::now();
    samples.push_back({now, done.load(std::memory_order_relaxed)});
    while (samples.size() > 2 && now - samples[1].time >= kRateWindow) samples.pop_front();
    const Sample& first = samples.front();
    const double seconds = std::chrono::duration<double>(now - first.time).count();
    const double rate = seconds > 0 ? (samples.back().done - first.done) / seconds : 0;
    Draw(ProgressText(samples.back().done, size, rate));
    next = now + kRedraw;
  }
}

// In place: back to the line's start, the text, and blanks over what a longer line left.
void ProgressLine::State::Draw(const std::string& text) {
  if (!MayDrawOnTerminal()) return;
  std::string line = "vo.ded: " + text;
  // One column short of the width, so that the line never wraps and "\r" finds its start.
  const std::size_t limit = LineLimit();
  if (line.size() > limit) line.resize(limit);
  const std::size_t width = line.size();
  drawn = std::min(drawn, limit);
  if (width < drawn) line.append(drawn - width, ' ');
  drawn = std::max(drawn, width);
  WriteToTerminal("\r" + line, drawn);
}

void ProgressLine::State::Erase() {
  if (drawn == 0) return;
  WriteToTerminal(
      MayDrawOnTerminal() ? "\r" + std::string(std::min(drawn, LineLimit()), ' ') + "\r" : "", 0);
  drawn = 0;
}

std::unique_ptr<ProgressLine> StartProgress(std::optional<std::uint64_t> size) {
  if (const char* v = std::getenv("VO_DED_PROGRESS"); v != nullptr && std::string(v) == "0") {
    return nullptr;
  }
  if (!WatchedWhileOutputRedirected()) return nullptr;
  return std::make_unique<ProgressLine>(size);
}

}  // namespace zenkar
