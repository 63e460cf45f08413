// The walk over a span of the data that passes over the holes of a sparse file, and where they are.
#ifndef ZENKAR_DUMP_DUMP_H_
#define ZENKAR_DUMP_DUMP_H_

#include <cstdint>

#include "fileview/file_view.h"
#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

// Where the data holds stored bytes and where it has holes (stretches that read as zeros without
// being stored, as in a sparse file). Offsets are the input's.
class DataRegions {
 public:
  virtual ~DataRegions() = default;
  // The first offset at or after `offset` that may hold stored data; the size when none does.
  virtual std::uint64_t NextData(std::uint64_t offset) const = 0;
  // The first offset at or after `offset` that lies in a hole; the size when none does. Every
  // byte of a hole must read as 0.
  virtual std::uint64_t NextHole(std::uint64_t offset) const = 0;
};

// The holes of an open file view, as the file system reports them.
class FileViewRegions final : public DataRegions {
 public:
  explicit FileViewRegions(const FileView& view) : view_(view) {}
  std::uint64_t NextData(std::uint64_t offset) const override { return view_.NextData(offset); }
  std::uint64_t NextHole(std::uint64_t offset) const override { return view_.NextHole(offset); }

 private:
  const FileView& view_;
};

// Takes the decision at every position from state.pos up to `end` (at most state.size) and prints
// every run found, as WalkRange does; with `regions`, holes are passed over without reading them.
// Returns the position after the last decision: `end` or beyond, where every position passed over
// at or past `end` starts no run either. Positions are state's (relative to state.data).
std::uint64_t WalkSpan(const ScanState& state, std::uint64_t end, RecordWriter& out,
                       const DataRegions* regions);

}  // namespace zenkar

#endif  // ZENKAR_DUMP_DUMP_H_
