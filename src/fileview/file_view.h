// A read-only view of a whole file through the platform's file mapping. One header; the
// implementation for each platform lives in its own file, chosen by the build.
#ifndef ZENKAR_FILEVIEW_FILE_VIEW_H_
#define ZENKAR_FILEVIEW_FILE_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zenkar {

// What a step of the system came to: done, or refused with the system's code (errno, or
// GetLastError on Windows), which is 0 where there is none to give (Open refusing an empty file).
struct Outcome {
  bool done = true;
  std::uint32_t error = 0;
  explicit operator bool() const { return done; }
};
inline Outcome Refused(std::uint32_t error) { return {false, error}; }

// The system's own text for an error code.
std::string SystemErrorText(std::uint32_t code);

// The code the system gives for a name that names no file; an empty name is reported with it.
std::uint32_t FileNotFoundError();

// The code the system gives when it has no more memory to give.
std::uint32_t OutOfMemoryError();

// Whether Map failed with `code` for want of address space or offset range (an address-space
// limit, a 32-bit process, a file past what a view can hold): such a file is still read whole
// through Attach and windows mapped in turn.
bool TooLargeToMap(std::uint32_t code);

class FileView {
 public:
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  virtual ~FileView();

  // Maps the whole file read-only. Refused on an empty or missing name (with the code for a
  // missing file), on an empty file (code 0), and on any failure of the system (its code);
  // whatever a failed Open acquired is released again. An open view is closed first. The name
  // is bytes as the system holds them on POSIX, UTF-8 on Windows.
  Outcome Open(const char* name);
  // The same for a file already open as `file` (a descriptor, or a HANDLE on Windows). On success
  // the view owns it and closes it in Close; on failure it stays open and the caller's. A file
  // that is no regular file is refused with the system's code for "No such device".
  Outcome Map(std::intptr_t file);
  // Takes `file` as Map does, but maps none of it: for a file the system will not map whole.
  // GetData() is then null, and the bytes come through windows; GetSize, NextData and NextHole
  // serve as after Map.
  Outcome Attach(std::intptr_t file);

  // Windows of an attached file, mapped in turn: room for `slots` of them at once, each of up to
  // `window` bytes from an offset that is a multiple of WindowAlignment(). Where the platform
  // lets a mapping be placed, the room is one address range reserved at once (WindowRoom), so
  // that the fault guard covers every window. Refused, with the system's code, if the room cannot
  // be had.
  Outcome ReserveWindows(int slots, std::uint64_t window);
  std::uint64_t WindowAlignment() const;
  // Maps the file's bytes [offset, offset + length) into `slot`, which holds no window now: the
  // address of the byte at `offset`, or null with the system's code in `error`.
  const std::uint8_t* MapWindow(int slot, std::uint64_t offset, std::uint64_t length,
                                std::uint32_t& error);
  void UnmapWindow(int slot);
  // The reserved range that holds every window; empty where none could be had.
  struct Room {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
  };
  Room WindowRoom() const;

  // Releases the view, the mapping and the file, in that order. A closed view stays closed.
  Outcome Close();

  const std::uint8_t* GetData() const { return open_ ? view_ : nullptr; }
  std::uint64_t GetSize() const {
    return open_ ? (std::uint64_t{size_high_} << 32) | size_low_ : 0;
  }

  // The holes of a sparse file read as zeros without being stored. NextData gives the first
  // offset at or after `offset` that may hold stored data (GetSize() when only a hole is left);
  // NextHole the first offset at or after `offset` that lies in a hole (GetSize() when none
  // does). Where the system cannot tell, all of the file counts as data.
  std::uint64_t NextData(std::uint64_t offset) const;
  std::uint64_t NextHole(std::uint64_t offset) const;

  // The bytes [begin, end) will not be read again: the pages wholly inside may leave the tool's
  // memory (they stay in the system's cache, and would come back if read). Where the system keeps
  // no such account of a view, nothing happens.
  void Release(std::uint64_t begin, std::uint64_t end) const;

 private:
  // -1 is "no file" both as a descriptor and as INVALID_HANDLE_VALUE.
  static constexpr std::intptr_t kNoFile = -1;

  std::intptr_t file_ = kNoFile;
  std::intptr_t mapping_ = 0;  // the mapping object where the platform has one
  std::uint32_t size_high_ = 0;
  std::uint32_t size_low_ = 0;
  const std::uint8_t* view_ = nullptr;
  bool open_ = false;
  // Whether the file may hold holes, settled once when it is mapped: NextData and NextHole are
  // asked once per chunk, per step and per splice, and where only an attribute of the file
  // (Windows' sparse attribute) lets the system tell holes, a file without it has none to ask for.
  bool may_have_holes_ = false;
  // The windows of an attached file: the address of each slot's window (null: none), and on POSIX
  // the reserved room they are placed in, slot_size_ bytes a slot.
  std::vector<const std::uint8_t*> windows_;
  std::uint8_t* room_ = nullptr;
  std::uint64_t slot_size_ = 0;
  // On Windows, whether the tool holds each slot's reservation: not while a window is mapped
  // there, nor after another thread took the slot's address.
  std::vector<bool> slot_held_;
};

}  // namespace zenkar

#endif  // ZENKAR_FILEVIEW_FILE_VIEW_H_
