// The threads the tool starts: the walk's workers and a stream's reading thread. Each asks the
// system for a stack the size of what it runs, not the system's default (8 MiB on Linux, a share
// of an address-space limit that a pool of 64 would use up), and a thread the system refuses is
// a value the caller decides on, never an exception: the walk goes on with the threads it has.
#ifndef ZENKAR_INPUT_THREAD_H_
#define ZENKAR_INPUT_THREAD_H_

#include <cstddef>
#include <functional>
#include <memory>

namespace zenkar {

// A walk's deepest frames are a few KiB (the writers' buffers live on the heap); this leaves
// room for a sanitizer's larger frames and for the system's own handlers.
constexpr std::size_t kThreadStack = std::size_t{256} << 10;

class Thread {
 public:
  Thread() = default;  // no thread
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins a thread still held: a thread must not outlive what its body uses.
  ~Thread() { Join(); }

  // Runs `body` on a new thread; false when the system refuses one (a process or memory limit),
  // with *this left without a thread and `body` not run.
  bool Start(std::function<void()> body);
  bool running() const { return system_ != nullptr; }
  // Waits for the thread to end. Nothing when there is none.
  void Join();
  // Lets the thread run on alone, to end with the process (one blocked in a read that may never
  // return).
  void Detach();

 private:
  // The platform's part: start a thread that runs `body`, or null; wait for one to end; let one
  // run on alone.
  static void* StartOnSystem(std::function<void()>* body);
  static void JoinOnSystem(void* system);
  static void DetachOnSystem(void* system);

  void* system_ = nullptr;  // the system's thread, boxed
  std::unique_ptr<std::function<void()>> body_;  // what it runs, for as long as it may run
};

// For tests: the next `starts` thread starts succeed and every one after that is refused, as a
// system at its process limit refuses them; a negative count lifts the limit. Process-wide.
void RefuseThreadsAfter(int starts);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_THREAD_H_
