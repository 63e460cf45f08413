// Memory for the listings of chunks walked on the pool. Each is room for a few MiB, written once
// per chunk and reused for the next, so that its pages are touched once a run, and only as far
// as the listings reach; each platform takes it where a large block goes back to the system
// whole when it is freed.
#ifndef ZENKAR_DUMP_LISTING_MEMORY_H_
#define ZENKAR_DUMP_LISTING_MEMORY_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "scan/record_writer.h"

namespace zenkar {

// Memory for `bytes` bytes, or null; FreeListingMemory takes it back with the same count.
void* AllocateListingMemory(std::size_t bytes);
void FreeListingMemory(void* p, std::size_t bytes);

// Room for a chunk's listing, in memory from AllocateListingMemory that is kept from chunk to
// chunk: its text (the records of its walk, written once, in place, by ListingWriter) and its
// record spans beside it (written in place by the same walk, a SpanRecordWriter, and taken in
// once that has passed its records on). T is copied as bytes when the room moves.
template <class T>
class ListingArray {
 public:
  ListingArray() = default;
  ListingArray(const ListingArray&) = delete;
  ListingArray& operator=(const ListingArray&) = delete;
  ~ListingArray() { FreeListingMemory(data_, capacity_ * sizeof(T)); }

  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  void clear() { size_ = 0; }
  // Gives the memory back; the array is empty, with no room.
  void Free() {
    FreeListingMemory(data_, capacity_ * sizeof(T));
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  // Where n more items go, past the end; the memory grows (and moves) if it must. Throws
  // std::bad_alloc when there is no more.
  T* Room(std::size_t n) {
    if (capacity_ - size_ < n) Grow(size_ + n);
    return data_ + size_;
  }
  // The n items written at Room() belong to the array now.
  void Commit(std::size_t n) { size_ += n; }
  // The same, told where the items written at Room() end.
  void CommitUpTo(const T* end) { size_ = static_cast<std::size_t>(end - data_); }
  // Room for n items in all, taken at once.
  void Reserve(std::size_t n) {
    if (capacity_ < n) Grow(n);
  }

 private:
  void Grow(std::size_t at_least) {
    // Half as much again at least, so that an array that outgrows its room moves a few times.
    const std::size_t capacity = std::max(at_least, capacity_ + capacity_ / 2);
    auto* data = static_cast<T*>(AllocateListingMemory(capacity * sizeof(T)));
    if (data == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(data, data_, size_ * sizeof(T));
    FreeListingMemory(data_, capacity_ * sizeof(T));
    data_ = data;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

using ListingText = ListingArray<char>;
using ListingSpans = ListingArray<RecordSpan>;
static_assert(std::is_trivially_copyable_v<RecordSpan>, "spans are moved as bytes");

}  // namespace zenkar

#endif  // ZENKAR_DUMP_LISTING_MEMORY_H_
