// Pages with unreadable ones among them, and a buffer whose last byte is the last byte of a page,
// followed by a page that cannot be read: any read past the end of the data faults at once.
#ifndef ZENKAR_TESTS_GUARDED_BUFFER_H_
#define ZENKAR_TESTS_GUARDED_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zenkar::testing {

// Pages of their own, readable and writable, any of which can be made unreadable: a read there
// faults at once.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t pages) : size_(pages * PageSize()) {
#ifdef _WIN32
    base_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
#endif
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  ~GuardedPages() {
    if (base_ == nullptr) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, size_);
#endif
  }

  // Makes page `page` unreadable.
  void Forbid(std::size_t page) {
    if (base_ == nullptr) return;
    std::uint8_t* at = base_ + page * PageSize();
#ifdef _WIN32
    DWORD old;
    VirtualProtect(at, PageSize(), PAGE_NOACCESS, &old);
#else
    mprotect(at, PageSize(), PROT_NONE);
#endif
  }

  std::uint8_t* data() const { return base_; }
  bool ok() const { return base_ != nullptr; }

  static std::size_t PageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
  }

 private:
  std::size_t size_;
  std::uint8_t* base_ = nullptr;
};

class GuardedBuffer {
 public:
  explicit GuardedBuffer(const std::string& bytes)
      : data_pages_(std::max<std::size_t>((bytes.size() + PageSize() - 1) / PageSize(), 1)),
        pages_(data_pages_ + 1) {
    if (!pages_.ok()) return;
    pages_.Forbid(data_pages_);
    data_ = pages_.data() + data_pages_ * PageSize() - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }

  const std::uint8_t* data() const { return data_; }
  bool ok() const { return pages_.ok(); }

  static std::size_t PageSize() { return GuardedPages::PageSize(); }

 private:
  std::size_t data_pages_;
  GuardedPages pages_;
  std::uint8_t* data_ = nullptr;
};

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_GUARDED_BUFFER_H_
