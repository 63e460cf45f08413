// Threads: what every platform shares, the body's lifetime and the seam for tests.
#include "input/thread.h"

#include <atomic>
#include <new>
#include <utility>

namespace zenkar {
namespace {

std::atomic<int> starts_allowed{-1};

// True when the seam lets this start go on.
bool StartAllowed() {
  int left = starts_allowed.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return false;
    if (starts_allowed.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) break;
  }
  return true;
}

}  // namespace

void RefuseThreadsAfter(int starts) { starts_allowed.store(starts, std::memory_order_relaxed); }

Thread::Thread(Thread&& other) noexcept
    : system_(std::exchange(other.system_, nullptr)), body_(std::move(other.body_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    system_ = std::exchange(other.system_, nullptr);
    body_ = std::move(other.body_);
  }
  return *this;
}

bool Thread::Start(std::function<void()> body) {
  Join();
  if (!StartAllowed()) return false;
  std::unique_ptr<std::function<void()>> boxed(new (std::nothrow)
                                                    std::function<void()>(std::move(body)));
  if (!boxed) return false;
  system_ = StartOnSystem(boxed.get());
  if (system_ == nullptr) return false;
  body_ = std::move(boxed);
  return true;
}

void Thread::Join() {
  if (system_ == nullptr) return;
  JoinOnSystem(std::exchange(system_, nullptr));
  body_.reset();
}

void Thread::Detach() {
  if (system_ == nullptr) return;
  DetachOnSystem(std::exchange(system_, nullptr));
  // The body goes with the process: the thread may still be running it.
  static_cast<void>(body_.release());
}

}  // namespace zenkar
