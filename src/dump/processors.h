// What the system grants the walk: processors, and address space.
#ifndef ZENKAR_DUMP_PROCESSORS_H_
#define ZENKAR_DUMP_PROCESSORS_H_

#include <cstdint>
#include <optional>

namespace zenkar {

// How many processors this process may run on (its affinity), at least 1.
int UsableProcessors();

// Address space (or memory, where the system bounds that instead) the process may still take
// under the limits set on it: an address-space limit (`ulimit -v`), a job's memory limit on
// Windows, what a 32-bit process has left. None when nothing bounds it but the machine.
std::optional<std::uint64_t> AddressSpaceLeft();

}  // namespace zenkar

#endif  // ZENKAR_DUMP_PROCESSORS_H_
