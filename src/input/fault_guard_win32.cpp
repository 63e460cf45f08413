// The fault guard on Windows: nothing to guard. The file view opens its file with read sharing
// only, so while the view is open no other process can open the file for writing, and so none can
// cut it short under the mapping; the walk never meets the fault that the POSIX guard catches.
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

}  // namespace zenkar
