// Threads on Windows: CreateThread with the stack reserved at the size asked.
#include <windows.h>

#include "input/thread.h"

namespace zenkar {
namespace {

DWORD WINAPI Run(LPVOID body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

}  // namespace

void* Thread::StartOnSystem(std::function<void()>* body) {
  // A reservation, not a commitment: pages are committed as the stack grows into them.
  return CreateThread(nullptr, kThreadStack, Run, body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

void Thread::JoinOnSystem(void* system) {
  WaitForSingleObject(system, INFINITE);
  CloseHandle(system);
}

void Thread::DetachOnSystem(void* system) { CloseHandle(system); }

}  // namespace zenkar
