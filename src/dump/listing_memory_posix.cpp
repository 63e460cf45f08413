// Listing memory on a POSIX system: large blocks mapped on their own, in ordinary pages, so that
// only the pages a listing fills are ever touched and all of them go back to the system at once.
//
// Not in huge pages: on a virtual machine the first touch of a huge page now and then stalls its
// thread for tens of milliseconds, which the whole run waits for.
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
