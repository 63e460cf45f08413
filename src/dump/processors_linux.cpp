// The processors of this process's affinity on Linux (sched_getaffinity), or online where it
// cannot tell; the address space its limit leaves (getrlimit, and the size /proc tells).
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "dump/processors.h"

namespace zenkar {

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<std::uint64_t> AddressSpaceLeft() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // The process's size now, in pages: the first figure of statm. Unknown, all of it counts as
  // taken, so that the walk asks for the least.
  std::uint64_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long size = 0;
    if (std::fscanf(statm, "%llu", &size) == 1) pages = size;
    std::fclose(statm);
  }
  const long page = sysconf(_SC_PAGESIZE);
  const std::uint64_t used = pages > 0 && page > 0 ? pages * static_cast<std::uint64_t>(page)
                                                   : static_cast<std::uint64_t>(limit.rlim_cur);
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return used < cap ? cap - used : 0;
}

}  // namespace zenkar
