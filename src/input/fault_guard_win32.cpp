// The fault guard on Windows, over a vectored exception handler. The file is opened with read
// sharing only, and Windows lets no one cut short a file that is mapped, yet a read through the
// view still fails where the page cannot be brought in: a USB stick pulled out, a network share
// that drops, a bad sector. The system then raises EXCEPTION_IN_PAGE_ERROR with its reason. Under
// Wine, where a Linux process may truncate the file all the same, the page past the new end gives
// an access violation on a page that is mapped and readable. Either one, in the guarded bytes, on
// a thread inside Run, is this guard's; every other exception goes on to whoever handles it.
//
// How the thread gets back, and why it is sound on 32- and 64-bit Windows alike: the handler
// neither unwinds nor jumps from inside the system's exception dispatch. It edits the faulting
// thread's context so that, resumed, the thread calls ReturnToRun on its own stack, below the
// faulting frame, and returns EXCEPTION_CONTINUE_EXECUTION: the dispatcher finishes its own
// bookkeeping and resumes the thread with the edited context (NtContinue). ReturnToRun then
// longjmps to the jmp_buf that Run set with the C runtime's setjmp, without unwinding:
//  - 64-bit: the buffer is set with no frame, so longjmp only restores the saved registers. The
//    frames it leaves are described by tables, not registered anywhere, so nothing points into
//    them afterwards.
//  - 32-bit: the compiler's exceptions are DWARF tables here too; the only chain kept in memory is
//    the system's list of SEH frames at fs:[0], and longjmp unwinds that back to the entry it
//    saved with setjmp, should anything between Run and the fault have registered one.
// The frames left behind own nothing (Run's contract), so abandoning them is what the POSIX guard
// does with siglongjmp. The handler itself calls only what takes no lock a walk could hold:
// TlsGetValue, VirtualQuery and atomics.
#include <setjmp.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "input/fault_guard.h"

namespace zenkar {

// The guard's state that the handler writes: a friend of FaultGuard.
class FaultHandler {
 public:
  static void Note(const FaultGuard& guard, std::uint32_t error) {
    std::uint32_t none = 0;
    guard.fault_error_.compare_exchange_strong(none, error, std::memory_order_relaxed);
  }
};

namespace {

// Set before the handler is added and read by it.
std::atomic<std::uintptr_t> guarded_begin{0};
std::atomic<std::uintptr_t> guarded_end{0};
std::atomic<const FaultGuard*> active_guard{nullptr};
void* added_handler = nullptr;  // the installed guard's registration
// The thread-local slot that holds the running Run's jmp_buf, from the system's own TLS: the
// compiler's thread_local goes through a runtime that may allocate on a thread's first use, which
// a handler must not do.
std::atomic<DWORD> run_slot{TLS_OUT_OF_INDEXES};

using NtStatusToError = ULONG(WINAPI*)(LONG);
std::atomic<NtStatusToError> status_to_error{nullptr};

// Sets `back` for a jump without unwinding (see the banner): the 64-bit setjmp macro would name a
// frame, and longjmp would then unwind through frames it cannot see from ReturnToRun.
#if defined(_WIN64)
#define ZENKAR_SET_BACK(back) _setjmp((back), nullptr)
#else
#define ZENKAR_SET_BACK(back) _setjmp3((back), nullptr)
#endif

jmp_buf* CurrentRun() {
  const DWORD error = GetLastError();  // TlsGetValue clears it; the faulting thread's stays
  void* run = TlsGetValue(run_slot.load(std::memory_order_relaxed));
  SetLastError(error);
  return static_cast<jmp_buf*>(run);
}

[[noreturn]] void ReturnToRun() { longjmp(*CurrentRun(), 1); }

// A page of a view that is mapped and readable, yet faulted on a read: its file could not give
// the page. A page that is free, reserved or protected is a bug's, not the file's.
bool MappedAndReadable(std::uintptr_t at) {
  MEMORY_BASIC_INFORMATION page;
  if (VirtualQuery(reinterpret_cast<const void*>(at), &page, sizeof page) != sizeof page) {
    return false;
  }
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return page.State == MEM_COMMIT && page.Type == MEM_MAPPED && (page.Protect & kReadable) != 0 &&
         (page.Protect & PAGE_GUARD) == 0;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  const DWORD code = record.ExceptionCode;
  if (code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // [0] is the kind of access, 0 for a read; [1] the address; an in-page error adds the status
  // of the read that failed as [2].
  if (record.NumberParameters < 2 || record.ExceptionInformation[0] != 0) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto at = static_cast<std::uintptr_t>(record.ExceptionInformation[1]);
  if (at < guarded_begin.load(std::memory_order_relaxed) ||
      at >= guarded_end.load(std::memory_order_relaxed) || CurrentRun() == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  if (code == EXCEPTION_ACCESS_VIOLATION && !MappedAndReadable(at)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const FaultGuard* guard = active_guard.load(std::memory_order_relaxed);
  const NtStatusToError to_error = status_to_error.load(std::memory_order_relaxed);
  if (guard != nullptr && code == EXCEPTION_IN_PAGE_ERROR && record.NumberParameters >= 3 &&
      to_error != nullptr) {
    FaultHandler::Note(*guard, to_error(static_cast<LONG>(record.ExceptionInformation[2])));
  }

  // Resume in ReturnToRun as if called from the faulting frame, below it and below the
  // dispatcher's records, which are spent once the thread resumes; aligned as at a call's entry.
  // It never returns, so the word where its return address would be is not read.
  CONTEXT& context = *exception->ContextRecord;
  constexpr std::uintptr_t kBelow = 512;
#if defined(_WIN64)
  context.Rsp = ((context.Rsp - kBelow) & ~DWORD64{15}) - 8;
  context.Rip = reinterpret_cast<DWORD64>(&ReturnToRun);
#else
  context.Esp = ((context.Esp - kBelow) & ~DWORD{15}) - 4;
  context.Eip = reinterpret_cast<DWORD>(&ReturnToRun);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

DWORD RunSlot() {
  static const DWORD slot = TlsAlloc();  // one for the process, never freed
  return slot;
}

}  // namespace

FaultGuard::FaultGuard(const std::uint8_t* data, std::uint64_t size) {
  if (data == nullptr || size == 0) return;
  const DWORD slot = RunSlot();
  if (slot == TLS_OUT_OF_INDEXES) return;  // without a guard a fault ends the tool, as before
  run_slot.store(slot, std::memory_order_relaxed);
  if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    status_to_error.store(reinterpret_cast<NtStatusToError>(reinterpret_cast<void (*)()>(
                              GetProcAddress(ntdll, "RtlNtStatusToDosError"))),
                          std::memory_order_relaxed);
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  guarded_begin.store(begin, std::memory_order_relaxed);
  guarded_end.store(begin + static_cast<std::uintptr_t>(size), std::memory_order_relaxed);
  active_guard.store(this, std::memory_order_relaxed);
  // First in line: the guard's faults are told from all others by their address, and a handler
  // added later (a debugger's, a sanitizer's) still sees every fault that is not the guard's.
  added_handler = AddVectoredExceptionHandler(1, OnException);
  installed_ = added_handler != nullptr;
}

FaultGuard::~FaultGuard() {
  if (!installed_) return;
  RemoveVectoredExceptionHandler(added_handler);
  added_handler = nullptr;
  active_guard.store(nullptr, std::memory_order_relaxed);
  guarded_begin.store(0, std::memory_order_relaxed);
  guarded_end.store(0, std::memory_order_relaxed);
}

bool FaultGuard::Run(const std::function<void()>& body) const {
  if (!installed_) {
    body();
    return true;
  }
  const DWORD slot = run_slot.load(std::memory_order_relaxed);
  jmp_buf here;
  // The run this one is nested in, if any; set before the jump target and never changed after
  // it, so a jump back leaves it as it was.
  void* const outer = TlsGetValue(slot);
  // Returns a second time, non-zero, when ReturnToRun jumps back; `faulted` is set afresh from
  // that return, so it is not one of the locals that a jump leaves undefined.
  const bool faulted = ZENKAR_SET_BACK(here) != 0;
  if (!faulted) {
    TlsSetValue(slot, &here);
    // An exception (bad_alloc from the listing) leaves this frame: a fault after it must not
    // jump back into a frame that is gone.
    try {
      body();
    } catch (...) {
      TlsSetValue(slot, outer);
      throw;
    }
  }
  TlsSetValue(slot, outer);
  return !faulted;
}

bool RunGuarded(const std::uint8_t* data, std::uint64_t size, const std::function<void()>& body) {
  const FaultGuard guard(data, size);
  return guard.Run(body);
}

// Under Wine a file cut short by a Linux process is told by its size, as on POSIX; on Windows the
// in-page error's own reason (FaultGuard::fault_error) says more than this can.
FaultCause CauseOfFault(const NameChar* name, std::uint64_t mapped) {
  WIN32_FILE_ATTRIBUTE_DATA now;
  if (GetFileAttributesExW(name, GetFileExInfoStandard, &now) &&
      (std::uint64_t{now.nFileSizeHigh} << 32 | now.nFileSizeLow) < mapped) {
    return FaultCause::FileShrank;
  }
  return FaultCause::ReadFailed;
}

}  // namespace zenkar
