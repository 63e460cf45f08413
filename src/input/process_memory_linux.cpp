// Opening a process's memory through procfs: /proc/PID/mem, /proc/self/mem,
// /proc/PID/task/TID/mem, or any other name that leads to one of them.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "input/process_memory.h"

#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif

namespace zenkar {
namespace {

// The walk of a process's page tables that procfs's pagemap file offers from Linux 6.7 on
// (PAGEMAP_SCAN); its layout is the kernel's, declared here for older headers.
struct PageRegion {
  std::uint64_t start, end, categories;
};
struct PageScan {
  std::uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages;
  std::uint64_t category_inverted, category_mask, category_anyof_mask, return_mask;
};
constexpr unsigned long kPageScan = _IOWR('f', 16, PageScan);
constexpr std::uint64_t kPagePresent = 1 << 3;
constexpr std::uint64_t kPageSwapped = 1 << 4;

// The parts of the ranges that may hold more than zeros. A page of anonymous memory that is
// neither in memory nor swapped out was never written, or was given back: a read of it gives
// zeros, so it is left out, a hole like any other. Then a range reserved and barely used (a
// sanitizer's shadow spans terabytes) costs what its written pages cost; and the tool does not
// read its way through it, which would also fill the process's page tables. Where the system
// cannot tell (an older kernel, a pagemap that does not open), the ranges are read whole.
std::vector<AddressRange> WrittenParts(int pagemap, const std::vector<AddressRange>& ranges) {
  std::vector<AddressRange> parts;
  std::vector<PageRegion> found(1024);
  for (const AddressRange& r : ranges) {
    if (!r.anonymous || pagemap < 0) {
      parts.push_back(r);
      continue;
    }
    const std::size_t first = parts.size();
    std::uint64_t at = r.start;
    while (at < r.end) {
      PageScan scan = {};
      scan.size = sizeof scan;
      scan.start = at;
      scan.end = r.end;
      scan.vec = reinterpret_cast<std::uintptr_t>(found.data());
      scan.vec_len = found.size();
      scan.category_anyof_mask = kPagePresent | kPageSwapped;
      scan.return_mask = kPagePresent | kPageSwapped;
      const int n = ::ioctl(pagemap, kPageScan, &scan);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || scan.walk_end <= at) {
        pagemap = -1;
        break;
      }
      for (int i = 0; i < n; ++i) {
        const std::uint64_t from = std::max(found[i].start, at);
        const std::uint64_t to = std::min(found[i].end, r.end);
        if (from >= to) continue;
        if (parts.size() > first && parts.back().end == from) {
          parts.back().end = to;
        } else {
          parts.push_back({from, to, true});
        }
      }
      at = scan.walk_end;
    }
    if (pagemap < 0) {
      parts.resize(first);
      parts.push_back(r);
    }
  }
  return parts;
}

class ProcessMemoryReader final : public MemoryReader {
 public:
  explicit ProcessMemoryReader(int fd) : fd_(fd) {}
  ~ProcessMemoryReader() override { ::close(fd_); }

  ReadResult ReadAt(std::uint64_t address, std::uint8_t* buf, std::size_t n) override {
    // pread takes no offset past the largest off_t; nothing a process can read lies there (only
    // [vsyscall], which the system refuses to read anyway). A 32-bit build reads a 64-bit
    // process's memory too, with the same 64-bit off_t.
    if (address > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {0, EIO};
    if (n > SSIZE_MAX) n = SSIZE_MAX;
    for (;;) {
      const ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(address));
      if (got >= 0) return {static_cast<std::size_t>(got), 0};
      if (errno != EINTR) return {0, errno};
    }
  }

 private:
  int fd_;
};

class ProcessMemoryInput final : public Input {
 public:
  ProcessMemoryInput(int fd, const std::vector<AddressRange>& ranges, std::uint64_t size)
      : reader_(fd), ranges_(ranges, size) {}

  std::optional<std::uint64_t> KnownSize() const override { return ranges_.size(); }

  // Read into the tool's own buffers, each byte once: nothing to guard.
  Chunks ChunksFor(const ChunkRequest& request) override {
    Chunks chunks;
    chunks.source = std::make_unique<ProcessMemoryChunks>(reader_, ranges_, request.chunk_size,
                                                          request.buffers, request.rule);
    return chunks;
  }

 private:
  ProcessMemoryReader reader_;
  AddressRanges ranges_;
};

// The whole text of a procfs file, or the system's code of the failed open or read.
std::pair<std::string, int> ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {"", errno};
  std::string text;
  char block[1 << 16];
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got > 0) {
      text.append(block, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      if (got < 0) error = errno;
      break;
    }
  }
  ::close(fd);
  return {text, error};
}

}  // namespace

std::optional<OpenedInput> OpenProcessMemory(int fd) {
  struct statfs fs;
  struct stat st;
  if (::fstatfs(fd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return std::nullopt;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The name the system gives the open file, whatever name opened it: /proc/self/mem and
  // /proc/thread-self/mem come back with the tool's own process and thread, so the maps beside
  // it are of the same process.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
  const std::string path(target, static_cast<std::size_t>(n));
  const std::string suffix = "/mem";
  if (path.size() <= suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const std::string dir = path.substr(0, path.size() - suffix.size() + 1);

  auto [maps, error] = ReadWhole(dir + "maps");
  // The process may have ended, and its number gone to another, between the two opens: then the
  // mem file there now is another one.
  struct stat now;
  if (error == 0 && (::stat((dir + "mem").c_str(), &now) != 0 || now.st_ino != st.st_ino ||
                     now.st_dev != st.st_dev)) {
    error = ESRCH;
  }
  if (error != 0) {
    ::close(fd);
    return OpenedInput{nullptr, static_cast<std::uint32_t>(error)};
  }
  const std::vector<AddressRange> readable = ParseMaps(maps);
  // The input ends where the last readable range ends, even where its last pages are left out.
  const std::uint64_t size = readable.empty() ? 0 : readable.back().end;
  const int pagemap = ::open((dir + "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  const std::vector<AddressRange> ranges = WrittenParts(pagemap, readable);
  if (pagemap >= 0) ::close(pagemap);
  return OpenedInput{std::make_unique<ProcessMemoryInput>(fd, ranges, size), 0};
}

}  // namespace zenkar
