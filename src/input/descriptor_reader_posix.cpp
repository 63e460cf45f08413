// Reading a stream through its descriptor.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "input/descriptor_reader.h"

namespace zenkar {
namespace {

class DescriptorReader final : public ByteReader {
 public:
  explicit DescriptorReader(int fd) : fd_(fd), size_(DeviceSize(fd)) {}
  ~DescriptorReader() override { ::close(fd_); }

  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
    if (n > SSIZE_MAX) n = SSIZE_MAX;
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return {static_cast<std::size_t>(got), 0};
      if (errno != EINTR) return {0, errno};
    }
  }

  // Whether no byte, end or error is ready now. A regular file or a disk is always ready; a pipe,
  // a terminal or a serial line is not while its writer has nothing new. If the system cannot
  // tell, the read simply goes ahead.
  bool WouldWait() override {
    struct pollfd p = {fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  std::optional<std::uint64_t> Size() const override { return size_; }

 private:
  // A block device (a disk, a partition, a loop device) tells its length by where it ends; a
  // character device, a pipe or a file of /proc cannot. Asked before the first read, from its
  // start, which is where the position goes back to.
  static std::optional<std::uint64_t> DeviceSize(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (::lseek(fd, 0, SEEK_SET) != 0 || end <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
  }

  int fd_;
  std::optional<std::uint64_t> size_;
};

// A pipe holds 64 KiB by default, so its writer and this reader take turns every 64 KiB, two
// switches of thread for each. A larger pipe lets each side do more per turn. Where the system
// says no (a limit, an older kernel), the pipe stays as it was.
void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
  (void)fd;
#endif
}

}  // namespace

std::unique_ptr<ByteReader> MakeDescriptorReader(int fd) {
  WidenPipe(fd);
  return std::make_unique<DescriptorReader>(fd);
}

}  // namespace zenkar
