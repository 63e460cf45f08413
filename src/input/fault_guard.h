// Keeps the tool alive when the file under a mapping is cut short by another process while it is
// read, or its device fails to give a page of it. Nothing stops another program from truncating a
// file that this one has mapped on a POSIX system; touching a page of the mapping that now lies
// past the file's end raises SIGBUS, and so does a page the device cannot read. On Windows a page
// that cannot be read (a drive pulled out, a share gone) raises an in-page error. Either would kill
// the tool in the middle of a line. The guard turns that fault into an early, orderly end of the
// walk, in whichever thread the walk runs.
#ifndef ZENKAR_INPUT_FAULT_GUARD_H_
#define ZENKAR_INPUT_FAULT_GUARD_H_

#include <atomic>
#include <cstdint>
#include <functional>

#include "input/input_name.h"

namespace zenkar {

// Guards reads of the bytes [data, data + size) for as long as it lives; one at a time. A guard
// over no bytes guards nothing.
class FaultGuard {
 public:
  FaultGuard(const std::uint8_t* data, std::uint64_t size);
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
  ~FaultGuard();

  // Runs `body` on the calling thread, any thread. True if it ran to its end; false if a read of
  // the guarded bytes faulted, in which case `body` was abandoned at the faulting read: no
  // destructor of its locals ran, so it must own nothing that needs one (the walks do not), and
  // whatever it was writing may hold an unfinished record. A fault anywhere else is left to the
  // handler that was there before, as if the guard were not installed. An exception from `body`
  // leaves Run as it came: a fault after it is no longer this run's to catch.
  bool Run(const std::function<void()>& body) const;

  // The system's error code for why a guarded read failed, where the fault carried one (Windows'
  // in-page error holds the status of the failed read: a device gone, a data error); 0 where it
  // carried none (a file cut short, every fault on a POSIX system) and before any fault. The
  // first fault of any run counts.
  std::uint32_t fault_error() const { return fault_error_.load(std::memory_order_relaxed); }

 private:
  friend class FaultHandler;  // the platform's handler, which sets fault_error_

  bool installed_ = false;
  mutable std::atomic<std::uint32_t> fault_error_{0};
};

// One guarded run: installs the guard, runs `body`, removes the guard.
bool RunGuarded(const std::uint8_t* data, std::uint64_t size, const std::function<void()>& body);

// Why a read of a mapped file faulted, as far as the system tells afterwards. A file cut short
// under its mapping and a device that fails to read a page of it raise the same signal, with the
// same code; only the file's size now tells them apart.
enum class FaultCause {
  FileShrank,  // the file is now shorter than the bytes mapped
  ReadFailed,  // it is not (or its size cannot be learned): the read itself failed
};

// The cause of a fault in a mapping of the first `mapped` bytes of the file `name`, from the
// size of the file that the name opens now.
FaultCause CauseOfFault(const NameChar* name, std::uint64_t mapped);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_FAULT_GUARD_H_
