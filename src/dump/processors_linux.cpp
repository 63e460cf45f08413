// The processors of this process's affinity on Linux (sched_getaffinity), or online where it
// cannot tell.
#include <sched.h>
#include <unistd.h>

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

}  // namespace zenkar
