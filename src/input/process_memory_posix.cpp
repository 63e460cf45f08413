// Opening a process's memory through procfs: /proc/PID/mem, /proc/self/mem,
// /proc/PID/task/TID/mem, or any other name that leads to one of them.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "input/process_memory.h"

#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif

namespace zenkar {
namespace {

class ProcessMemoryReader final : public MemoryReader {
 public:
  explicit ProcessMemoryReader(int fd) : fd_(fd) {}
  ~ProcessMemoryReader() override { ::close(fd_); }

  ReadResult ReadAt(std::uint64_t address, std::uint8_t* buf, std::size_t n) override {
    // pread takes no offset past the largest off_t; nothing a process can read lies there (only
    // [vsyscall], which the system refuses to read anyway).
    if (address > static_cast<std::uint64_t>(INT64_MAX)) return {0, EIO};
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
  ProcessMemoryInput(int fd, const std::vector<AddressRange>& ranges)
      : reader_(fd), ranges_(ranges) {}

  std::optional<std::uint64_t> KnownSize() const override { return ranges_.size(); }

  std::unique_ptr<ChunkSource> Chunks(std::uint64_t chunk_size, int buffers) override {
    return std::make_unique<ProcessMemoryChunks>(reader_, ranges_, chunk_size, buffers);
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
  return OpenedInput{std::make_unique<ProcessMemoryInput>(fd, ParseMaps(maps)), 0};
}

}  // namespace zenkar
