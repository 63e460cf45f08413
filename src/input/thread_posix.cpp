// Threads on a POSIX system: pthreads with a stack of the size asked.
#include <pthread.h>

#include <new>

#include "input/thread.h"

namespace zenkar {
namespace {

// Trampoline for pthread_create: `body` is the function that Start boxed, which outlives the
// thread because Join frees it only afterwards and Detach never frees it.
void* Run(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

void* Thread::StartOnSystem(std::function<void()>* body) {
  // The pthread_t lives on the heap so that it fits the void* the shared code keeps; a failed
  // allocation returns null, counted as a refused start.
  auto* thread = new (std::nothrow) pthread_t;
  if (thread == nullptr) return nullptr;
  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    started = pthread_attr_setstacksize(&attr, kThreadStack) == 0 &&
              pthread_create(thread, &attr, Run, body) == 0;
    // Destroying the attributes does not affect a thread already created from them.
    pthread_attr_destroy(&attr);
  }
  if (started) return thread;
  delete thread;
  return nullptr;
}

void Thread::JoinOnSystem(void* system) {
  auto* thread = static_cast<pthread_t*>(system);
  pthread_join(*thread, nullptr);
  delete thread;
}

void Thread::DetachOnSystem(void* system) {
  auto* thread = static_cast<pthread_t*>(system);
  pthread_detach(*thread);
  delete thread;
}

}  // namespace zenkar
