// A buffer whose last byte is the last byte of a page, followed by a page that cannot be read:
// any read past the end of the data faults at once.
#ifndef ZENKAR_TESTS_GUARDED_BUFFER_H_
#define ZENKAR_TESTS_GUARDED_BUFFER_H_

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

class GuardedBuffer {
 public:
  explicit GuardedBuffer(const std::string& bytes) {
    const std::size_t page = PageSize();
    data_pages_ = (bytes.size() + page - 1) / page;
    if (data_pages_ == 0) data_pages_ = 1;
    total_ = (data_pages_ + 1) * page;
#ifdef _WIN32
    base_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + data_pages_ * page, page, PAGE_NOACCESS, &old);
#else
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    if (base_ != nullptr) mprotect(base_ + data_pages_ * page, page, PROT_NONE);
#endif
    data_ = base_ + data_pages_ * page - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, total_);
#endif
  }

  const std::uint8_t* data() const { return data_; }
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
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t data_pages_ = 0;
  std::size_t total_ = 0;
};

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_GUARDED_BUFFER_H_
