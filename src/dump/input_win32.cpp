// Opening the input on Windows: a file is mapped, as ever. A name that cannot be mapped (a pipe,
// a console, a device) is refused with the system's own reason.
#include <windows.h>

#include "dump/input.h"

namespace zenkar {

Input::~Input() = default;

bool Input::Open(const char* name) {
  mapped_ = view_.Open(name);
  return mapped_;
}

int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace zenkar
