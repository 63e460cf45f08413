// The fault guard on Windows: nothing to guard. The file view opens its file with read sharing
// only, so while the view is open no other process can open the file for writing, and so none can
// cut it short under the mapping; the walk never meets the fault that the POSIX guard catches.
#include <windows.h>

#include "input/fault_guard.h"

namespace zenkar {

FaultGuard::FaultGuard(const std::uint8_t*, std::uint64_t) {}

FaultGuard::~FaultGuard() = default;

bool FaultGuard::Run(const std::function<void()>& body) const {
  body();
  return true;
}

bool RunGuarded(const std::uint8_t* data, std::uint64_t size, const std::function<void()>& body) {
  const FaultGuard guard(data, size);
  return guard.Run(body);
}

// Not reached while the guard catches nothing; answered all the same, so that the contract holds.
FaultCause CauseOfFault(const NameChar* name, std::uint64_t mapped) {
  WIN32_FILE_ATTRIBUTE_DATA now;
  if (GetFileAttributesExW(name, GetFileExInfoStandard, &now) &&
      (std::uint64_t{now.nFileSizeHigh} << 32 | now.nFileSizeLow) < mapped) {
    return FaultCause::kFileShrank;
  }
  return FaultCause::kReadFailed;
}

}  // namespace zenkar
