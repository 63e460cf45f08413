// Listing memory on a POSIX system: large blocks in whole huge pages where the kernel offers them
// (Linux's transparent huge pages, on request), so that filling one takes a fault per 2 MiB.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "dump/listing_memory.h"

namespace zenkar {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block is an ordinary allocation: a huge page would be mostly empty (the small
// chunks of a machine of many processors have small listings).
constexpr std::size_t kLargeBlock = kHugePage;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void* AllocateListingMemory(std::size_t bytes) {
  if (bytes < kLargeBlock) return std::malloc(bytes);
  const std::size_t size = RoundUp(bytes, kHugePage);
  // Mapped with a huge page's worth to spare, so that a boundary of one falls inside; the rest
  // is given back.
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = RoundUp(begin, kHugePage);
  if (aligned > begin) munmap(raw, aligned - begin);
  const std::uintptr_t tail = aligned + size;
  if (begin + size + kHugePage > tail) munmap(reinterpret_cast<void*>(tail), begin + size + kHugePage - tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint: ordinary pages else
#endif
  return reinterpret_cast<void*>(aligned);
}

void FreeListingMemory(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (bytes < kLargeBlock) {
    std::free(p);
    return;
  }
  munmap(p, RoundUp(bytes, kHugePage));
}

}  // namespace zenkar
