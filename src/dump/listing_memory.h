// Memory for the listings of chunks walked on the pool. Each is room for a few MiB, written once
// per chunk and reused for the next, so that its pages are touched once a run, and only as far
// as the listings reach; each platform takes it where a large block goes back to the system
// whole when it is freed.
#ifndef ZENKAR_DUMP_LISTING_MEMORY_H_
#define ZENKAR_DUMP_LISTING_MEMORY_H_

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zenkar {

// Memory for `bytes` bytes, or null; FreeListingMemory takes it back with the same count.
void* AllocateListingMemory(std::size_t bytes);
void FreeListingMemory(void* p, std::size_t bytes);

// For tests: the next `grants` requests for listing memory are granted and every one after is
// refused, as by a system that has no more to give; negative lifts it. Process-wide.
void RefuseListingMemoryAfter(int grants);

// AllocateListingMemory, unless a test refuses it.
void* GrantedListingMemory(std::size_t bytes);

// Room for a chunk's listing, in memory from AllocateListingMemory that is kept from chunk to
// chunk: the records of its walk, written once, in place, by the walk's writer.
class ListingText {
 public:
  ListingText() = default;
  ListingText(const ListingText&) = delete;
  ListingText& operator=(const ListingText&) = delete;
  ~ListingText() { FreeListingMemory(data_, capacity_); }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  // Gives the memory back; the text is empty, with no room.
  void Free() {
    FreeListingMemory(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  // Where n more bytes go, past the end; the memory grows (and moves) if it must. Null when the
  // system has no more to give: the text is then as it was.
  char* Room(std::size_t n) {
    if (capacity_ - size_ < n && !Grow(size_ + n)) return nullptr;
    return data_ + size_;
  }
  // The n bytes written at Room() belong to the text now.
  void Commit(std::size_t n) { size_ += n; }
  // Room for n bytes in all, taken at once; false when the system has no more to give.
  bool Reserve(std::size_t n) { return capacity_ >= n || Grow(n); }

 private:
  bool Grow(std::size_t at_least) {
    // Half as much again at least, so that a text that outgrows its room moves a few times.
    const std::size_t capacity = std::max(at_least, capacity_ + capacity_ / 2);
    auto* data = static_cast<char*>(GrantedListingMemory(capacity));
    if (data == nullptr) return false;
    if (size_ > 0) std::memcpy(data, data_, size_);
    FreeListingMemory(data_, capacity_);
    data_ = data;
    capacity_ = capacity;
    return true;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zenkar

#endif  // ZENKAR_DUMP_LISTING_MEMORY_H_
