// Opening the input on a POSIX system, and reading a stream through its descriptor.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "dump/input.h"

namespace zenkar {
namespace {

class DescriptorReader final : public ByteReader {
 public:
  explicit DescriptorReader(int fd) : fd_(fd) {}
  ~DescriptorReader() override { ::close(fd_); }

  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
    if (n > SSIZE_MAX) n = SSIZE_MAX;
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return {static_cast<std::size_t>(got), 0};
      if (errno != EINTR) return {0, errno};
    }
  }

 private:
  int fd_;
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

Input::~Input() = default;

bool Input::Open(const char* name) {
  // Blocking, as cat opens: a FIFO waits for its writer. A terminal does not become the tool's
  // controlling one.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    LastError = static_cast<std::uint32_t>(errno);
    return false;
  }
  if (view_.Map(fd)) {
    mapped_ = true;
    return true;
  }
  // Not a regular file (ENODEV), a regular file of size 0 (0: /proc reports its files so), or
  // one the system will not map (ENODEV again: /sys, some FUSE file systems): read it as it
  // comes. One descriptor serves from open to end, so a FIFO's writer never sees its reader go.
  if (LastError == ENODEV || LastError == 0) {
    WidenPipe(fd);
    reader_ = std::make_unique<DescriptorReader>(fd);
    return true;
  }
  ::close(fd);
  return false;
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace zenkar
