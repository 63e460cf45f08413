// The fault guard over sigaction and sigsetjmp.
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdint>

#include "cli/fault_guard.h"

namespace zenkar {
namespace {

// Set before the handler is installed and read only by it; the tool has one thread.
sigjmp_buf jump_back;
std::atomic<std::uintptr_t> guarded_begin{0};
std::atomic<std::uintptr_t> guarded_end{0};
struct sigaction previous_action;

// Only async-signal-safe calls here: siglongjmp, sigaction, raise.
void OnBusError(int signal_number, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // si_code > 0: raised by the kernel for a memory access, so si_addr is the faulting address.
  if (info->si_code > 0 && at >= guarded_begin.load(std::memory_order_relaxed) &&
      at < guarded_end.load(std::memory_order_relaxed)) {
    siglongjmp(jump_back, 1);  // back into RunGuarded, with the signal mask restored
  }
  // Not a read of the mapped file: hand it to whoever handled it before (by default the action
  // that ends the process). A fault repeats when the instruction runs again; a signal sent by
  // another process is sent again.
  sigaction(signal_number, &previous_action, nullptr);
  if (info->si_code <= 0) raise(signal_number);
}

}  // namespace

bool RunGuarded(const std::uint8_t* data, std::uint64_t size, const std::function<void()>& body) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  guarded_begin.store(begin, std::memory_order_relaxed);
  guarded_end.store(begin + static_cast<std::uintptr_t>(size), std::memory_order_relaxed);

  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  // The action in place is read before ours replaces it, so that the handler never sees it
  // half written.
  if (sigaction(SIGBUS, nullptr, &previous_action) != 0 ||
      sigaction(SIGBUS, &action, nullptr) != 0) {
    body();  // no guard to be had; a fault then ends the tool as it would without one
    return true;
  }
  // sigsetjmp returns a second time, non-zero, when the handler jumps back; `faulted` is set
  // afresh from that return, so it is not one of the locals that a jump leaves undefined.
  const bool faulted = sigsetjmp(jump_back, 1) != 0;
  if (!faulted) body();
  sigaction(SIGBUS, &previous_action, nullptr);
  return !faulted;
}

}  // namespace zenkar
