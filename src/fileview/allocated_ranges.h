// Where a sparse file's data lies, from the allocated ranges a file system reports (Windows'
// FSCTL_QUERY_ALLOCATED_RANGES): the offsets FileView::NextData and NextHole give. Kept apart
// from the system call so that it runs against a double on every platform.
#ifndef ZENKAR_FILEVIEW_ALLOCATED_RANGES_H_
#define ZENKAR_FILEVIEW_ALLOCATED_RANGES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace zenkar {

struct AllocatedRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Fills `out` with up to `max` of the allocated ranges that meet [from, size), in order (the
// first may begin before `from`), and gives how many (0: none meets it); nothing when the system
// cannot tell.
using AllocatedRangesQuery = std::function<std::optional<std::size_t>(
    std::uint64_t from, std::uint64_t size, AllocatedRange* out, std::size_t max)>;

// Everything outside the allocated ranges is a hole and reads as zeros; where the query has no
// answer, all of the file counts as data.
std::uint64_t NextDataInRanges(const AllocatedRangesQuery& query, std::uint64_t offset,
                               std::uint64_t size);
std::uint64_t NextHoleInRanges(const AllocatedRangesQuery& query, std::uint64_t offset,
                               std::uint64_t size);

}  // namespace zenkar

#endif  // ZENKAR_FILEVIEW_ALLOCATED_RANGES_H_
