// A running process's memory, read through its procfs `mem` file: the offsets of that file are
// the process's addresses, and only the ranges its `maps` file marks readable hold bytes. The
// listing is the one of a file that holds the readable bytes at their addresses and zeros
// elsewhere, up to the end of the last readable range; the zeros are holes, passed over as a
// sparse file's are. Pages of anonymous memory that were never written read as zeros too, and
// are holes where the system tells which they are. Linux only: procfs has these files.
#ifndef ZENKAR_INPUT_PROCESS_MEMORY_H_
#define ZENKAR_INPUT_PROCESS_MEMORY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "input/byte_reader.h"
#include "input/chunks.h"
#include "input/data_regions.h"
#include "input/input.h"

namespace zenkar {

// Reads the memory at an address. ReadResult tells: bytes read (fewer than asked where the
// readable memory ends sooner); 0 bytes and no error when the process is gone; or the error.
class MemoryReader {
 public:
  virtual ~MemoryReader() = default;
  virtual ReadResult ReadAt(std::uint64_t address, std::uint8_t* buf, std::size_t n) = 0;
};

struct AddressRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // past the last byte
  // The process's own memory, of no file and shared with no other ([heap], [stack], an anonymous
  // private mapping): a page of it that was never written reads as zeros.
  bool anonymous = false;
};

// The ranges that a `maps` file's text marks readable ("r" first in the permissions), in address
// order and apart: a list read from a process that is changing may repeat or overlap itself, and
// a range is kept only from the end of the one before. Lines that do not parse are left out.
std::vector<AddressRange> ParseMaps(std::string_view text);

// The readable ranges as the regions of the input, which ends at `size` (where the last readable
// range ends, at or past the last of these). A range may lose its tail while it is read (CutAt);
// its tail is then a hole. Ranges never grow and holes
// never shrink, which is what lets the walks of chunks read these regions while they change: see
// ProcessMemoryChunks.
class AddressRanges final : public DataRegions {
 public:
  AddressRanges(const std::vector<AddressRange>& ranges, std::uint64_t size);
  std::uint64_t NextData(std::uint64_t offset) const override;
  std::uint64_t NextHole(std::uint64_t offset) const override;
  std::uint64_t size() const { return size_; }
  // From `address` (which must hold data) to the end of its range becomes a hole.
  void CutAt(std::uint64_t address);

 private:
  // The range holding `offset`, or the last that starts before it; -1 if none starts before it.
  std::ptrdiff_t RangeAt(std::uint64_t offset) const;
  std::uint64_t End(std::size_t i) const { return ends_[i].load(std::memory_order_acquire); }

  std::vector<std::uint64_t> starts_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> ends_;
  std::uint64_t size_ = 0;
};

// A process's memory as a PositionedReader: a read the system refuses cuts its range there (the
// rest reads as zeros), and a process gone is ESRCH.
class RangesReader : public PositionedReader {
 public:
  RangesReader(MemoryReader& memory, AddressRanges& ranges) : memory_(memory), ranges_(ranges) {}
  ReadResult ReadAt(std::uint64_t address, std::uint8_t* buf, std::size_t n) override;

 private:
  MemoryReader& memory_;
  AddressRanges& ranges_;
};

// Chunks of a process's memory: its readable ranges read at their addresses, with zeros where
// holes are. A read the system refuses makes the rest of its range a hole. When the process is
// gone, or a read fails otherwise, the chunks end as a stream's do on a failed read, with the
// error (ESRCH when the process is gone).
class ProcessMemoryChunks final : private RangesReader, public PositionedChunks {
 public:
  ProcessMemoryChunks(MemoryReader& reader, AddressRanges& ranges, std::uint64_t chunk_size,
                      int buffers, DecisionRule rule)
      : RangesReader(reader, ranges),
        PositionedChunks(*this, ranges, ranges.size(), chunk_size, buffers, std::move(rule)) {}
};

// When `fd` is open on a process's `mem` file in procfs: that process's memory as an input, or
// the failed open of its `maps` (`fd` is then closed). Nothing when it is any other file, and
// `fd` stays open.
std::optional<OpenedInput> OpenProcessMemory(int fd);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_PROCESS_MEMORY_H_
