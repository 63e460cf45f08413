// The processors of this process's affinity on Windows. A machine of more than 64 processors
// splits them into groups; an affinity mask sees only the process's own group. Where the
// process spans several groups (by default from Windows 11 and Server 2022 on, whose threads
// are spread over all of them), every processor of those groups counts; where it keeps to one
// group (older systems put all its threads there), that group's mask says how many it may use.
//
// The room left: a job's memory limit (a batch scheduler's, a container's) bounds what the
// process commits, and a 32-bit process's address space bounds what it can map.
#include <windows.h>
#include <psapi.h>

#include <algorithm>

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

std::optional<std::uint64_t> AddressSpaceLeft() {
  std::optional<std::uint64_t> left;
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  // Only a 32-bit process comes near the end of its address space.
  if (sizeof(void*) == 4 && GlobalMemoryStatusEx(&status)) left = status.ullAvailVirtual;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job = {};
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                nullptr) &&
      (job.BasicLimitInformation.LimitFlags &
       (JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_JOB_MEMORY)) != 0 &&
      K32GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
    std::uint64_t cap = UINT64_MAX;
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) cap = std::min<std::uint64_t>(cap, job.ProcessMemoryLimit);
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) cap = std::min<std::uint64_t>(cap, job.JobMemoryLimit);
    const std::uint64_t used = counters.PrivateUsage;
    const std::uint64_t room = used < cap ? cap - used : 0;
    left = left ? std::min(*left, room) : room;
  }
  return left;
}

}  // namespace zenkar
