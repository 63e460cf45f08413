// The processors of this process's affinity on Windows. A machine of more than 64 processors
// splits them into groups; an affinity mask sees only the process's own group. Where the
// process spans several groups (by default from Windows 11 and Server 2022 on, whose threads
// are spread over all of them), every processor of those groups counts; where it keeps to one
// group (older systems put all its threads there), that group's mask says how many it may use.
#include <windows.h>

#include "dump/processors.h"

namespace zenkar {

int UsableProcessors() {
  USHORT groups[64];
  USHORT count = 64;
  if (GetProcessGroupAffinity(GetCurrentProcess(), &count, groups) && count > 1) {
    DWORD n = 0;
    for (USHORT i = 0; i < count; ++i) n += GetActiveProcessorCount(groups[i]);
    if (n > 0) return static_cast<int>(n);
  }
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace zenkar
