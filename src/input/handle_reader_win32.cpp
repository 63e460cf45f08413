// Reading a stream through its handle.
#include "input/handle_reader_win32.h"

#include <winioctl.h>

#include <vector>

#include "input/sector_reader.h"

namespace zenkar {
namespace {

// Bytes per read of a disk: a whole number of pages, and so of sectors of any size in use (512
// and 4096 bytes), without asking the device for its own.
constexpr std::size_t kDiskBlock = std::size_t{1} << 20;
constexpr std::size_t kSmallestSector = 512;

class HandleReader final : public ByteReader {
 public:
  HandleReader(HANDLE handle, DWORD type) : handle_(handle), type_(type) {}
  ~HandleReader() override { CloseHandle(handle_); }

  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
    if (n > 0x40000000) n = 0x40000000;  // ReadFile takes a DWORD; a gibibyte is plenty
    DWORD got = 0;
    if (ReadFile(handle_, buf, static_cast<DWORD>(n), &got, nullptr)) return {got, 0};
    const DWORD code = GetLastError();
    switch (code) {
      // The writer of a pipe has closed its end: the stream has ended.
      case ERROR_BROKEN_PIPE:
      case ERROR_PIPE_NOT_CONNECTED:
      case ERROR_HANDLE_EOF:
        return {0, 0};
      // A message pipe's message was longer than the buffer: the bytes read are good, the rest
      // of the message comes with the next read.
      case ERROR_MORE_DATA:
        return {got, 0};
      default:
        return {0, static_cast<int>(code)};
    }
  }

  // A pipe says how many bytes wait in it; a console whether input waits; a disk never waits for
  // long.
  bool WouldWait() override {
    if (type_ == FILE_TYPE_PIPE) {
      DWORD available = 0;
      // A pipe whose writer has gone fails here: the next read ends the stream at once.
      if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) return false;
      return available == 0;
    }
    if (type_ == FILE_TYPE_CHAR) {
      DWORD mode = 0;
      if (GetConsoleMode(handle_, &mode)) return ConsoleWouldWait(mode);
    }
    return false;
  }

 private:
  // The console's handle is signalled while any event is queued, a mouse move as much as a key,
  // so it cannot tell by itself. The events that never become characters are read off and
  // dropped, from the front of the queue, so that the next read does not count them either;
  // the rest decide.
  bool ConsoleWouldWait(DWORD mode) {
    std::vector<INPUT_RECORD> events;
    for (;;) {
      DWORD queued = 0;
      if (!GetNumberOfConsoleInputEvents(handle_, &queued)) return false;
      if (queued == 0) return true;
      events.resize(queued);
      DWORD n = 0;
      if (!PeekConsoleInputW(handle_, events.data(), queued, &n)) return false;
      const ConsoleQueue queue =
          ReadConsoleQueue(events.data(), n, (mode & ENABLE_LINE_INPUT) != 0);
      if (queue.drop == 0) return !queue.ready;
      DWORD dropped = 0;
      if (!ReadConsoleInputW(handle_, events.data(), queue.drop, &dropped)) return false;
    }
  }

  HANDLE handle_;
  DWORD type_;
};

// A raw volume or drive ends where its length says, if it says; ReadFile past the end of some
// devices fails rather than report the end.
class DiskReader final : public ByteReader {
 public:
  explicit DiskReader(HANDLE handle) : plain_(handle, FILE_TYPE_DISK) {
    GET_LENGTH_INFORMATION info = {};
    DWORD bytes = 0;
    if (DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info, sizeof info, &bytes,
                        nullptr) &&
        info.Length.QuadPart > 0) {
      length_ = left_ = static_cast<std::uint64_t>(info.Length.QuadPart);
      known_ = true;
    }
  }

  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
    if (known_ && left_ < n) n = static_cast<std::size_t>(left_);
    if (n == 0) return {};
    const ReadResult r = plain_.Read(buf, n);
    if (known_) left_ -= r.bytes < left_ ? r.bytes : left_;
    return r;
  }

  std::optional<std::uint64_t> Size() const override {
    if (!known_) return std::nullopt;
    return length_;
  }

 private:
  HandleReader plain_;
  std::uint64_t length_ = 0;
  std::uint64_t left_ = 0;
  bool known_ = false;
};

void FreePages(std::uint8_t* p) { VirtualFree(p, 0, MEM_RELEASE); }

}  // namespace

ConsoleQueue ReadConsoleQueue(const INPUT_RECORD* events, DWORD n, bool line_input) {
  auto key_down = [](const INPUT_RECORD& e) {
    return e.EventType == KEY_EVENT && e.Event.KeyEvent.bKeyDown;
  };
  auto character = [&](const INPUT_RECORD& e) {
    return key_down(e) && e.Event.KeyEvent.uChar.UnicodeChar != 0;
  };
  ConsoleQueue queue;
  while (queue.drop < n &&
         !(line_input ? key_down(events[queue.drop]) : character(events[queue.drop]))) {
    ++queue.drop;
  }
  for (DWORD i = queue.drop; i < n && !queue.ready; ++i) {
    queue.ready = line_input
                      ? character(events[i]) && events[i].Event.KeyEvent.uChar.UnicodeChar == L'\r'
                      : character(events[i]);
  }
  return queue;
}

std::unique_ptr<ByteReader> MakeHandleReader(HANDLE handle) {
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) return std::make_unique<HandleReader>(handle, type);
  // Page-aligned, and so aligned for any sector; reads of kDiskBlock keep the device's position
  // on a sector boundary. Without the memory, the reads go unaligned: a file takes them, and a
  // volume refuses them with a message.
  auto* buffer = static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, kDiskBlock, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (buffer == nullptr) return std::make_unique<HandleReader>(handle, type);
  return std::make_unique<SectorReader>(std::make_unique<DiskReader>(handle), buffer, kDiskBlock,
                                        kSmallestSector, &FreePages);
}

}  // namespace zenkar
