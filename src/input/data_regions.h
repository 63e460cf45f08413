// Where an input holds stored bytes and where it has holes: stretches that read as zeros without
// being stored, as in a sparse file, or the unreadable ranges of an address space. The walk
// passes over a hole without reading it; every reader that knows its holes tells them here.
#ifndef ZENKAR_INPUT_DATA_REGIONS_H_
#define ZENKAR_INPUT_DATA_REGIONS_H_

#include <cstdint>

#include "fileview/file_view.h"

namespace zenkar {

// Offsets are the input's.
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

}  // namespace zenkar

#endif  // ZENKAR_INPUT_DATA_REGIONS_H_
