// Memory for the listings of chunks walked on the pool. Each is a few MiB, written once per chunk
// and reused for the next; taken in ordinary pages, its first filling costs a page fault every
// 4 KiB, which for a file of a few MiB costs more than a second thread wins. Where the system has
// larger pages, the listings are given those.
#ifndef ZENKAR_DUMP_LISTING_MEMORY_H_
#define ZENKAR_DUMP_LISTING_MEMORY_H_

#include <cstddef>
#include <new>
#include <string>

namespace zenkar {

// Memory for `bytes` bytes, or null; FreeListingMemory takes it back with the same count.
void* AllocateListingMemory(std::size_t bytes);
void FreeListingMemory(void* p, std::size_t bytes);

template <class T>
struct ListingAllocator {
  using value_type = T;
  ListingAllocator() = default;
  template <class U>
  ListingAllocator(const ListingAllocator<U>&) {}  // NOLINT: allocators convert implicitly
  T* allocate(std::size_t n) {
    void* p = AllocateListingMemory(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) { FreeListingMemory(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ListingAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const ListingAllocator<U>&) const {
    return false;
  }
};

using ListingText = std::basic_string<char, std::char_traits<char>, ListingAllocator<char>>;

}  // namespace zenkar

#endif  // ZENKAR_DUMP_LISTING_MEMORY_H_
