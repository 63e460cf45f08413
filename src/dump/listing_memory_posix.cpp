// Listing memory on a POSIX system: large blocks mapped on their own, in ordinary pages, so that
// only the pages a listing fills are ever touched and all of them go back to the system at once.
//
// Not in huge pages: Linux's transparent huge pages (asked for with MADV_HUGEPAGE) made the
// median run a little shorter, but on a virtual machine the first touch of a huge page now and
// then stalled its thread for 20 to 60 ms, which the whole run waited for. Measured on two cores,
// 40 to 50 runs each: libLLVM (112 MiB) mean 34.2 ms with huge pages, 28.6 without (median 25.5
// and 27.4, the slowest tenth from 69 and 33 ms); a 16 MiB file 10.0 against 8.4, 40 MiB of text
// 16.8 against 14.0, 1 GiB of executables 230 against 218.
#include <sys/mman.h>

#include <cstdlib>

#include "dump/listing_memory.h"

namespace zenkar {
namespace {

// Below this a block is an ordinary allocation (the small chunks of a machine of many processors
// have small listings).
constexpr std::size_t kLargeBlock = std::size_t{2} << 20;

}  // namespace

void* AllocateListingMemory(std::size_t bytes) {
  if (bytes < kLargeBlock) return std::malloc(bytes);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void FreeListingMemory(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (bytes < kLargeBlock) {
    std::free(p);
    return;
  }
  munmap(p, bytes);
}

}  // namespace zenkar
