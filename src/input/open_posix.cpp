// Opening an input on a POSIX system, and choosing how to read it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "input/descriptor_reader.h"
#include "input/input.h"
#include "input/process_memory.h"

namespace zenkar {

OpenedInput OpenInput(const char* name) {
  if (name == nullptr || name[0] == '\0') return {nullptr, FileNotFoundError()};
  // Blocking, as cat opens: a FIFO waits for its writer. A terminal does not become the tool's
  // controlling one.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    if (error == ENXIO && ::stat(name, &st) == 0 && S_ISSOCK(st.st_mode)) {
      return {nullptr, static_cast<std::uint32_t>(error), true};
    }
    return {nullptr, static_cast<std::uint32_t>(error)};
  }

  if (std::optional<OpenedInput> memory = OpenProcessMemory(fd)) return std::move(*memory);
  auto view = std::make_unique<FileView>();
  const Outcome mapped = view->Map(fd);
  if (mapped) return {MakeMappedInput(std::move(view)), 0};
  const std::uint32_t refused = mapped.error;
  if (TooLargeToMap(refused) && view->Attach(fd)) return {MakeBoundedInput(std::move(view)), 0};
  // Not a regular file (ENODEV), a regular file of size 0 (0: /proc reports its files so, and an
  // empty file reads as nothing either way), or one the system will not map (ENODEV again: /sys,
  // some FUSE file systems): read it as it comes. One descriptor serves from open to end, so a
  // FIFO's writer never sees its reader go.
  if (refused == ENODEV || refused == 0) return {MakeStreamInput(MakeDescriptorReader(fd)), 0};
  ::close(fd);
  return {nullptr, refused};
}

}  // namespace zenkar
