// The fault guard over sigaction and sigsetjmp. The handler is process-wide; where to jump back
// to is kept per thread, since a fault is delivered to the thread that made it.
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>

#include "input/fault_guard.h"

namespace zenkar {
namespace {

// Set before the handler is installed and read only by it.
std::atomic<std::uintptr_t> guarded_begin{0};
std::atomic<std::uintptr_t> guarded_end{0};
struct sigaction previous_action;

// Where this thread's Run jumps back to; null outside Run. An executable's own thread-local
// variables are reached without a call, so reading this in the handler is safe.
thread_local sigjmp_buf* jump_back = nullptr;

// Only async-signal-safe calls here: siglongjmp, sigaction, raise.
void OnBusError(int signal_number, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // si_code > 0: raised by the kernel for a memory access, so si_addr is the faulting address.
  if (info->si_code > 0 && jump_back != nullptr &&
      at >= guarded_begin.load(std::memory_order_relaxed) &&
      at < guarded_end.load(std::memory_order_relaxed)) {
    siglongjmp(*jump_back, 1);  // back into Run, with the signal mask restored
  }
  // Not a read of the mapped file: hand it to whoever handled it before (by default the action
  // that ends the process). A fault repeats when the instruction runs again; a signal sent by
  // another process is sent again.
  sigaction(signal_number, &previous_action, nullptr);
  if (info->si_code <= 0) raise(signal_number);
}

}  // namespace

FaultGuard::FaultGuard(const std::uint8_t* data, std::uint64_t size) {
  if (data == nullptr || size == 0) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  guarded_begin.store(begin, std::memory_order_relaxed);
  guarded_end.store(begin + static_cast<std::uintptr_t>(size), std::memory_order_relaxed);

  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  // The action in place is read before ours replaces it, so that the handler never sees it
  // half written. Without a guard, a fault ends the tool as it would have anyway.
  installed_ =
      sigaction(SIGBUS, nullptr, &previous_action) == 0 && sigaction(SIGBUS, &action, nullptr) == 0;
}

FaultGuard::~FaultGuard() {
  if (installed_) sigaction(SIGBUS, &previous_action, nullptr);
}

bool FaultGuard::Run(const std::function<void()>& body) const {
  if (!installed_) {
    body();
    return true;
  }
  sigjmp_buf here;
  // The target of a run that this one is nested in, if any; set before sigsetjmp and never
  // changed after it, so a jump back leaves it as it was.
  sigjmp_buf* const outer = jump_back;
  // sigsetjmp returns a second time, non-zero, when the handler jumps back; `faulted` is set
  // afresh from that return, so it is not one of the locals that a jump leaves undefined.
  const bool faulted = sigsetjmp(here, 1) != 0;
  if (!faulted) {
    jump_back = &here;
    // An exception (bad_alloc from the listing) leaves this frame: a fault after it must not
    // jump back into a frame that is gone.
    try {
      body();
    } catch (...) {
      jump_back = outer;
      throw;
    }
  }
  jump_back = outer;
  return !faulted;
}

bool RunGuarded(const std::uint8_t* data, std::uint64_t size, const std::function<void()>& body) {
  const FaultGuard guard(data, size);
  return guard.Run(body);
}

FaultCause CauseOfFault(const NameChar* name, std::uint64_t mapped) {
  struct stat now;
  if (stat(name, &now) == 0 && static_cast<std::uint64_t>(now.st_size) < mapped) {
    return FaultCause::FileShrank;
  }
  return FaultCause::ReadFailed;
}

}  // namespace zenkar
