// The file view over open, fstat and mmap.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "fileview/file_view.h"

// The build asks for 64-bit file offsets everywhere (_FILE_OFFSET_BITS=64); a 32-bit off_t would
// make fstat fail on any file past 2 GiB and lseek stop there.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets (_FILE_OFFSET_BITS=64) are required");

namespace zenkar {

namespace {

// The largest file this process maps whole. A 64-bit process has room for any file. A 32-bit
// one has 3 or 4 GiB of address space in all, shared with its code, its libraries, its threads'
// stacks and its buffers: a mapping of more than half of it would leave the rest of the tool too
// little, so a larger file is refused with ENOMEM, as the system refuses a mapping it has no room
// for (past SIZE_MAX its size could not even be asked for), and read in bounded pieces instead.
constexpr std::uint64_t kMostMapped =
    sizeof(void*) >= 8 ? static_cast<std::uint64_t>(SIZE_MAX) : std::uint64_t{SIZE_MAX} / 2 + 1;

// Whether the file holds a hole anywhere before its end, asked once when it is opened: a file
// without one (nearly every file) then never asks again, where NextHole and NextData would cost a
// system call for every chunk and every step past a hole's edge, on the thread that splices too.
// Holes made after this (a range punched out) read as zeros, as the walk of a hole does, so
// taking them for data changes nothing printed. A system that cannot tell has no holes to give.
bool HasHole(int fd, std::uint64_t size) {
  const off_t at = lseek(fd, 0, SEEK_HOLE);
  return at >= 0 && static_cast<std::uint64_t>(at) < size;
}

}  // namespace

std::string SystemErrorText(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }

std::uint32_t FileNotFoundError() { return ENOENT; }

std::uint32_t OutOfMemoryError() { return ENOMEM; }

// ENOMEM: no room in the address space (an address-space limit, a 32-bit process); EFBIG: larger
// than a size_t can count; EOVERFLOW: past the offsets the mapping call takes.
bool TooLargeToMap(std::uint32_t code) {
  return code == ENOMEM || code == EFBIG || code == EOVERFLOW;
}

FileView::~FileView() { Close(); }

Outcome FileView::Open(const char* name) {
  if (open_) Close();
  if (name == nullptr || name[0] == '\0') return Refused(FileNotFoundError());

  // Non-blocking, so that a FIFO or a device without a writer cannot stall the open; nothing
  // here ever reads through the descriptor.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Refused(static_cast<std::uint32_t>(errno));
  const Outcome mapped = Map(fd);
  if (!mapped) ::close(fd);
  return mapped;
}

Outcome FileView::Map(std::intptr_t file) {
  if (open_) Close();
  const int fd = static_cast<int>(file);
  // A failure leaves the descriptor to the caller.
  auto fail = [](int code) { return Refused(static_cast<std::uint32_t>(code)); };

  struct stat st;
  if (fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // Only a regular file has a size to map; anything else is refused with what mmap would say.
  if (!S_ISREG(st.st_mode)) return fail(ENODEV);

  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  size_high_ = static_cast<std::uint32_t>(size >> 32);
  size_low_ = static_cast<std::uint32_t>(size);
  if (size == 0) return fail(0);
  if (size > kMostMapped) return fail(ENOMEM);

  // No madvise: MADV_SEQUENTIAL, MADV_WILLNEED and MADV_HUGEPAGE were measured on files in and
  // out of the page cache and none made the walk faster (sequential advice made some reads from
  // disk slower), and MADV_WILLNEED or MAP_POPULATE would read in every hole of a sparse file.
  // The walk prefetches a little ahead of itself instead.
  void* view = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) return fail(errno);
  file_ = fd;
  view_ = static_cast<const std::uint8_t*>(view);
  may_have_holes_ = HasHole(fd, size);
  open_ = true;
  return {};
}

Outcome FileView::Attach(std::intptr_t file) {
  if (open_) Close();
  const int fd = static_cast<int>(file);
  struct stat st;
  if (fstat(fd, &st) != 0) return Refused(static_cast<std::uint32_t>(errno));
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) return Refused(S_ISREG(st.st_mode) ? 0 : ENODEV);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  size_high_ = static_cast<std::uint32_t>(size >> 32);
  size_low_ = static_cast<std::uint32_t>(size);
  file_ = fd;
  view_ = nullptr;
  may_have_holes_ = HasHole(fd, size);
  open_ = true;
  return {};
}

std::uint64_t FileView::WindowAlignment() const {
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// The room is reserved without access and without claiming memory; a window is mapped over its
// slot in place (MAP_FIXED replaces what is there), and unmapping puts the reservation back the
// same way, so no other mapping of the process can land in a slot between two windows.
Outcome FileView::ReserveWindows(int slots, std::uint64_t window) {
  if (!open_ || room_ != nullptr || slots < 1) return Refused(EINVAL);
  const std::uint64_t align = WindowAlignment();
  slot_size_ = (window + align - 1) / align * align;
  const std::uint64_t size = slot_size_ * static_cast<std::uint64_t>(slots);
  if (size > SIZE_MAX) return Refused(ENOMEM);
  void* room = mmap(nullptr, static_cast<std::size_t>(size), PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return Refused(static_cast<std::uint32_t>(errno));
  room_ = static_cast<std::uint8_t*>(room);
  windows_.assign(static_cast<std::size_t>(slots), nullptr);
  return {};
}

const std::uint8_t* FileView::MapWindow(int slot, std::uint64_t offset, std::uint64_t length,
                                        std::uint32_t& error) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    error = EOVERFLOW;
    return nullptr;
  }
  std::uint8_t* at = room_ + slot_size_ * static_cast<std::uint64_t>(slot);
  void* window = mmap(at, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE | MAP_FIXED,
                      static_cast<int>(file_), static_cast<off_t>(offset));
  if (window == MAP_FAILED) {
    error = static_cast<std::uint32_t>(errno);
    return nullptr;
  }
  windows_[static_cast<std::size_t>(slot)] = at;
  return at;
}

void FileView::UnmapWindow(int slot) {
  std::uint8_t* at = room_ + slot_size_ * static_cast<std::uint64_t>(slot);
  mmap(at, static_cast<std::size_t>(slot_size_), PROT_NONE,
       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
  windows_[static_cast<std::size_t>(slot)] = nullptr;
}

FileView::Room FileView::WindowRoom() const {
  return {room_, slot_size_ * static_cast<std::uint64_t>(windows_.size())};
}

std::uint64_t FileView::NextData(std::uint64_t offset) const {
  if (!open_ || offset >= GetSize()) return GetSize();
  if (!may_have_holes_) return offset;
  const off_t at = lseek(static_cast<int>(file_), static_cast<off_t>(offset), SEEK_DATA);
  if (at >= 0) return static_cast<std::uint64_t>(at);
  return errno == ENXIO ? GetSize() : offset;  // ENXIO: nothing but a hole from here on
}

std::uint64_t FileView::NextHole(std::uint64_t offset) const {
  if (!open_ || offset >= GetSize() || !may_have_holes_) return GetSize();
  const off_t at = lseek(static_cast<int>(file_), static_cast<off_t>(offset), SEEK_HOLE);
  if (at < 0) return GetSize();
  return static_cast<std::uint64_t>(at) < GetSize() ? static_cast<std::uint64_t>(at) : GetSize();
}

void FileView::Release(std::uint64_t begin, std::uint64_t end) const {
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  if (view_ == nullptr) return;  // attached: nothing mapped
  if (!open_ || end > GetSize()) end = open_ ? GetSize() : 0;
  const std::uint64_t first = (begin + page - 1) / page * page;
  const std::uint64_t last = end / page * page;
  if (first >= last) return;
  // The mapping is private and never written, so dropping its pages loses nothing: they are the
  // file's, and the system still caches them.
  madvise(const_cast<std::uint8_t*>(view_) + first, static_cast<std::size_t>(last - first),
          MADV_DONTNEED);
}

Outcome FileView::Close() {
  if (!open_) return {};
  if (room_ != nullptr) {
    munmap(room_, static_cast<std::size_t>(slot_size_ * windows_.size()));
    room_ = nullptr;
    windows_.clear();
  }
  if (view_ != nullptr) {
    if (munmap(const_cast<std::uint8_t*>(view_), static_cast<std::size_t>(GetSize())) != 0) {
      return Refused(static_cast<std::uint32_t>(errno));
    }
    view_ = nullptr;
  }
  mapping_ = 0;
  if (file_ != kNoFile) {
    if (::close(static_cast<int>(file_)) != 0) return Refused(static_cast<std::uint32_t>(errno));
    file_ = kNoFile;
  }
  open_ = false;
  return {};
}

}  // namespace zenkar
