// From allocated ranges to the offsets of data and holes.
#include "fileview/allocated_ranges.h"

#include <algorithm>

namespace zenkar {

std::uint64_t NextDataInRanges(const AllocatedRangesQuery& query, std::uint64_t offset,
                               std::uint64_t size) {
  if (offset >= size) return size;
  AllocatedRange first;
  const std::optional<std::size_t> n = query(offset, size, &first, 1);
  if (!n) return offset;
  if (*n == 0) return size;
  return std::min(size, std::max(offset, first.offset));
}

std::uint64_t NextHoleInRanges(const AllocatedRangesQuery& query, std::uint64_t offset,
                               std::uint64_t size) {
  constexpr std::size_t kBatch = 16;
  AllocatedRange ranges[kBatch];
  std::uint64_t at = offset;
  // Ranges may adjoin: the hole begins where one ends and the next does not begin. An answer may
  // stop short of the last range, so only a range that begins past `at`, or none at all, ends
  // the search.
  while (at < size) {
    const std::optional<std::size_t> n = query(at, size, ranges, kBatch);
    if (!n) return size;
    if (*n == 0) return at;  // no range meets [at, size): a hole to the end
    const std::uint64_t asked = at;
    for (std::size_t i = 0; i < std::min(*n, kBatch); ++i) {
      if (ranges[i].offset > at) return at;
      at = std::max(at, ranges[i].offset + ranges[i].length);
      if (at >= size) return size;
    }
    // An answer that claims ranges meeting [at, size) yet none of which reaches past `at` would
    // be asked the same question for ever: it tells nothing, so the rest counts as data, as
    // where there is no answer at all.
    if (at == asked) return size;
  }
  return size;
}

}  // namespace zenkar
