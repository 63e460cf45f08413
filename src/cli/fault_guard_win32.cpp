// The fault guard on Windows: nothing to guard. The file view opens its file with read sharing
// only, so while the view is open no other process can open the file for writing, and so none can
// cut it short under the mapping; the walk never meets the fault that the POSIX guard catches.
#include "cli/fault_guard.h"

namespace zenkar {

bool RunGuarded(const std::uint8_t*, std::uint64_t, const std::function<void()>& body) {
  body();
  return true;
}

}  // namespace zenkar
