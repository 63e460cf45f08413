// Threads: what every platform shares, the body's lifetime and the seam for tests.
#include "input/thread.h"

#include "input/allowance.h"

#include <new>
#include <utility>

// A leak checker (AddressSanitizer's, at the process's end) is told of the bodies that detached
// threads keep, which are freed with the process by design.
#if defined(__SANITIZE_ADDRESS__)
#define ZENKAR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZENKAR_LEAK_CHECKED 1
#endif
#endif
#ifdef ZENKAR_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace zenkar {
namespace {

Allowance starts_allowed;

}  // namespace

void RefuseThreadsAfter(int starts) { starts_allowed.Set(starts); }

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
  if (!starts_allowed.Take()) return false;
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
  // The body goes with the process: the thread may still be running it, or may have ended just
  // before the process does, when a leak checker would find the body (and what it holds, such as
  // the progress line's state) no longer referred to.
#ifdef ZENKAR_LEAK_CHECKED
  __lsan_ignore_object(body_.get());
#endif
  static_cast<void>(body_.release());
}

}  // namespace zenkar
