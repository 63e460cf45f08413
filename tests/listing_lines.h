// A listing's lines as text: the line where two listings part, to show it, and where the
// records start, to cut a listing at an input offset.
#ifndef ZENKAR_TESTS_LISTING_LINES_H_
#define ZENKAR_TESTS_LISTING_LINES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zenkar::testing {

// The line of `text` that holds byte `at`.
inline std::string LineAround(const std::string& text, std::size_t at) {
  if (at >= text.size()) return "(end)";
  const std::size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

// The first byte at which `a` and `b` differ: the size of the shorter where one begins the other.
inline std::size_t PartingAt(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return at;
}

// Where the records of a listing start, to cut it at an input offset.
class ListingCuts {
 public:
  explicit ListingCuts(const std::string& listing) {
    for (std::size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1) {
      starts_.emplace_back(std::stoull(listing.substr(at, listing.find(':', at) - at), nullptr, 16),
                           at);
    }
    size_ = listing.size();
  }
  // The length of the listing's records that start before input offset `offset`.
  std::size_t Before(std::uint64_t offset) const {
    const auto after = std::lower_bound(starts_.begin(), starts_.end(), offset,
                                        [](const std::pair<std::uint64_t, std::size_t>& s,
                                           std::uint64_t o) { return s.first < o; });
    return after == starts_.end() ? size_ : after->second;
  }

 private:
  std::vector<std::pair<std::uint64_t, std::size_t>> starts_;  // input offset, listing offset
  std::size_t size_ = 0;
};

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_LISTING_LINES_H_
