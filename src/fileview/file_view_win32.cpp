// The file view over CreateFileA, CreateFileMappingA and MapViewOfFile, and the holes of a
// sparse file from FSCTL_QUERY_ALLOCATED_RANGES.
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <string>

#include "fileview/allocated_ranges.h"
#include "fileview/file_view.h"
#include "text/wide_text_win32.h"

namespace zenkar {


std::string SystemErrorText(std::uint32_t code) {
  // In the system's own UTF-16, so that a text in any language survives; UTF-8 from here on.
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n != 0 && text != nullptr ? Utf8(std::wstring(text, n)) : std::string();
  if (text != nullptr) LocalFree(text);
  // The system's texts end in a line break (and Wine's sometimes in a bare LF); the error line
  // brings its own.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "error " + std::to_string(code);
  return reason;
}

std::uint32_t FileNotFoundError() { return ERROR_FILE_NOT_FOUND; }

std::uint32_t OutOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

// What CreateFileMapping and MapViewOfFile give for a view that does not fit the address space
// (a 32-bit process, a job's memory limit), and Map for a file larger than a size_t can count.
bool TooLargeToMap(std::uint32_t code) {
  return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
         code == ERROR_COMMITMENT_LIMIT || code == ERROR_NO_SYSTEM_RESOURCES ||
         code == ERROR_FILE_TOO_LARGE;
}

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t FromHandle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

}  // namespace

FileView::~FileView() { Close(); }

Outcome FileView::Open(const char* name) {
  if (open_) Close();
  if (name == nullptr || name[0] == '\0') return Refused(FileNotFoundError());

  // Read sharing only: while the file is open, and so while it is mapped, no one can open it
  // for writing, so the file cannot shrink under the view. A page of it may still fail to read
  // (a drive pulled out, a share gone, a bad sector): the fault guard catches that. A file
  // someone is already writing fails to open here, with the system's sharing violation.
  // The name is UTF-8, as the tool keeps text; the system's own form is UTF-16.
  const HANDLE file = CreateFileW(Utf16(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Refused(GetLastError());
  const Outcome mapped = Map(FromHandle(file));
  if (!mapped) CloseHandle(file);
  return mapped;
}

Outcome FileView::Map(std::intptr_t handle) {
  if (open_) Close();
  const HANDLE file = AsHandle(handle);
  // A failure releases what this call acquired (no more than the mapping object: the view is
  // the last step) and leaves the file to the caller.
  auto fail = [this](DWORD code) {
    if (mapping_ != 0) CloseHandle(AsHandle(mapping_));
    mapping_ = 0;
    file_ = kNoFile;
    return Refused(code);
  };
  file_ = handle;

  // Both halves decide: a file of a whole multiple of 4 GiB is not empty, and one past 4 GiB is
  // mapped whole. INVALID_FILE_SIZE is also a legal low half, so only GetLastError tells.
  DWORD high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE) {
    const DWORD code = GetLastError();
    if (code != NO_ERROR) return fail(code);
  }
  size_high_ = high;
  size_low_ = low;
  if (high == 0 && low == 0) return fail(0);
  // A 32-bit process has 2 to 4 GiB of address space in all, shared with the rest of the tool: a
  // file larger than half of it is refused as the system refuses a view it has no room for, and
  // read in bounded pieces instead. A 64-bit process has room for any file.
  constexpr std::uint64_t kMostMapped = std::uint64_t{SIZE_MAX} / 2 + 1;
  const std::uint64_t size = std::uint64_t{high} << 32 | low;
  if (sizeof(void*) < 8 && size > kMostMapped) return fail(ERROR_NOT_ENOUGH_MEMORY);

  const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, high, low, nullptr);
  if (mapping == nullptr) return fail(GetLastError());
  mapping_ = FromHandle(mapping);

  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return fail(GetLastError());
  view_ = static_cast<const std::uint8_t*>(view);
  // Only a sparse file has holes; no other file's allocated ranges are trusted to tell them. The
  // attribute cannot change while the view is open: no one else may open the file for writing.
  BY_HANDLE_FILE_INFORMATION info;
  may_have_holes_ = GetFileInformationByHandle(file, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
  open_ = true;
  return {};
}

Outcome FileView::Attach(std::intptr_t handle) {
  if (open_) Close();
  DWORD high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(AsHandle(handle), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return Refused(GetLastError());
  if (high == 0 && low == 0) return Refused(0);
  size_high_ = high;
  size_low_ = low;
  file_ = handle;
  view_ = nullptr;
  open_ = true;
  return {};
}

std::uint64_t FileView::WindowAlignment() const {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

// The windows go into one room of address space, a slot each, so that the fault guard covers
// every window with one range, as on POSIX: a page of a window still fails to read when its
// device fails. Windows maps no view into memory that is only reserved (short of placeholders,
// which Windows 10 1803 brought and Wine lacks), so each slot is reserved on its own, its
// reservation given back just before its window is mapped there and taken again once the window
// is gone. Another thread may take the hole in that instant: the window then goes where the
// system puts it, outside the room and unguarded, and the slot is not touched again (it is
// someone else's now).
namespace {

// `slots` consecutive reservations of `size` bytes each; the first's address, or null when the
// address space holds no such run. The run is found whole, then given back and taken again a
// slot at a time, so another thread may take part of it in between: then another is tried.
std::uint8_t* ReserveSlots(int slots, std::uint64_t size) {
  const auto total = static_cast<SIZE_T>(size * static_cast<std::uint64_t>(slots));
  for (int tries = 0; tries < 8; ++tries) {
    void* run = VirtualAlloc(nullptr, total, MEM_RESERVE, PAGE_NOACCESS);
    if (run == nullptr) return nullptr;
    VirtualFree(run, 0, MEM_RELEASE);
    auto* base = static_cast<std::uint8_t*>(run);
    int held = 0;
    while (held < slots &&
           VirtualAlloc(base + size * static_cast<std::uint64_t>(held), static_cast<SIZE_T>(size),
                        MEM_RESERVE, PAGE_NOACCESS) != nullptr) {
      ++held;
    }
    if (held == slots) return base;
    while (held > 0) VirtualFree(base + size * static_cast<std::uint64_t>(--held), 0, MEM_RELEASE);
  }
  return nullptr;
}

}  // namespace

Outcome FileView::ReserveWindows(int slots, std::uint64_t window) {
  if (!open_ || mapping_ != 0 || slots < 1) return Refused(ERROR_INVALID_PARAMETER);
  const HANDLE mapping = CreateFileMappingA(AsHandle(file_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return Refused(GetLastError());
  mapping_ = FromHandle(mapping);
  windows_.assign(static_cast<std::size_t>(slots), nullptr);
  const std::uint64_t align = WindowAlignment();
  slot_size_ = (window + align - 1) / align * align;
  // No room: every window goes where the system puts it, unguarded, as the mapping object takes
  // no address space and windows may still fit where a room does not.
  room_ = ReserveSlots(slots, slot_size_);
  slot_held_.assign(static_cast<std::size_t>(slots), room_ != nullptr);
  return {};
}

const std::uint8_t* FileView::MapWindow(int slot, std::uint64_t offset, std::uint64_t length,
                                        std::uint32_t& error) {
  const auto i = static_cast<std::size_t>(slot);
  void* at = nullptr;
  if (slot_held_.size() > i && slot_held_[i]) {
    at = room_ + slot_size_ * static_cast<std::uint64_t>(slot);
    VirtualFree(at, 0, MEM_RELEASE);
    slot_held_[i] = false;
  }
  const auto high = static_cast<DWORD>(offset >> 32), low = static_cast<DWORD>(offset);
  const void* window = MapViewOfFileEx(AsHandle(mapping_), FILE_MAP_READ, high, low,
                                       static_cast<SIZE_T>(length), at);
  if (window == nullptr && at != nullptr) {
    window =
        MapViewOfFile(AsHandle(mapping_), FILE_MAP_READ, high, low, static_cast<SIZE_T>(length));
  }
  if (window == nullptr) {
    error = GetLastError();
    return nullptr;
  }
  windows_[i] = static_cast<const std::uint8_t*>(window);
  return windows_[i];
}

void FileView::UnmapWindow(int slot) {
  const auto i = static_cast<std::size_t>(slot);
  const std::uint8_t* window = windows_[i];
  UnmapViewOfFile(window);
  windows_[i] = nullptr;
  std::uint8_t* at =
      room_ == nullptr ? nullptr : room_ + slot_size_ * static_cast<std::uint64_t>(slot);
  if (at != nullptr && window == at) {
    slot_held_[i] =
        VirtualAlloc(at, static_cast<SIZE_T>(slot_size_), MEM_RESERVE, PAGE_NOACCESS) != nullptr;
  }
}

FileView::Room FileView::WindowRoom() const {
  if (room_ == nullptr) return {};
  return {room_, slot_size_ * static_cast<std::uint64_t>(windows_.size())};
}

// The file system's allocated ranges, where it keeps them (NTFS, ReFS). Wine does not answer, nor
// does a file system without sparse files: then the whole file counts as data and is walked
// through, holes and all. Either way a hole reads as zeros through the view, so passing over it
// lists what reading it would list (the walk's own argument, in span_walk.cpp).
namespace {

// Most ranges one question takes: as many as NextHoleInRanges asks for at once, in a buffer of
// fixed size, so that no question allocates.
constexpr std::size_t kRangesPerQuestion = 16;

AllocatedRangesQuery AllocatedRangesOf(HANDLE file) {
  // A HANDLE alone: std::function keeps it without allocating.
  return [file](std::uint64_t from, std::uint64_t size, AllocatedRange* out,
                std::size_t max) -> std::optional<std::size_t> {
    FILE_ALLOCATED_RANGE_BUFFER ask = {};
    ask.FileOffset.QuadPart = static_cast<LONGLONG>(from);
    ask.Length.QuadPart = static_cast<LONGLONG>(size - from);
    FILE_ALLOCATED_RANGE_BUFFER got[kRangesPerQuestion];
    if (max > kRangesPerQuestion) max = kRangesPerQuestion;
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(file, FSCTL_QUERY_ALLOCATED_RANGES, &ask, sizeof ask, got,
                                    static_cast<DWORD>(max * sizeof got[0]), &bytes, nullptr);
    // ERROR_MORE_DATA: the buffer is full and more ranges follow.
    if (!ok && GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    const std::size_t n = bytes / sizeof got[0];
    for (std::size_t i = 0; i < n; ++i) {
      out[i].offset = static_cast<std::uint64_t>(got[i].FileOffset.QuadPart);
      out[i].length = static_cast<std::uint64_t>(got[i].Length.QuadPart);
    }
    return n;
  };
}

}  // namespace

std::uint64_t FileView::NextData(std::uint64_t offset) const {
  if (!open_) return 0;
  if (!may_have_holes_) return offset < GetSize() ? offset : GetSize();
  return NextDataInRanges(AllocatedRangesOf(AsHandle(file_)), offset, GetSize());
}

std::uint64_t FileView::NextHole(std::uint64_t offset) const {
  if (!open_) return 0;
  if (!may_have_holes_) return GetSize();
  return NextHoleInRanges(AllocatedRangesOf(AsHandle(file_)), offset, GetSize());
}

// Windows trims a process's working set by itself; the view's pages are left to it.
void FileView::Release(std::uint64_t, std::uint64_t) const {}

Outcome FileView::Close() {
  if (!open_) return {};
  for (const std::uint8_t*& window : windows_) {
    if (window != nullptr) UnmapViewOfFile(window);
    window = nullptr;
  }
  for (std::size_t i = 0; i < slot_held_.size(); ++i) {
    if (slot_held_[i]) VirtualFree(room_ + slot_size_ * i, 0, MEM_RELEASE);
  }
  slot_held_.clear();
  room_ = nullptr;
  windows_.clear();
  if (view_ != nullptr) {
    if (!UnmapViewOfFile(view_)) return Refused(GetLastError());
    view_ = nullptr;
  }
  if (mapping_ != 0) {
    if (!CloseHandle(AsHandle(mapping_))) return Refused(GetLastError());
    mapping_ = 0;
  }
  if (file_ != kNoFile) {
    if (!CloseHandle(AsHandle(file_))) return Refused(GetLastError());
    file_ = kNoFile;
  }
  open_ = false;
  return {};
}

}  // namespace zenkar
