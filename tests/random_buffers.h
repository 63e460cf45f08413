// Seeded random buffers shaped to make the scans work hard, and stretches of their zeros declared
// holes, for the differential tests.
#ifndef ZENKAR_TESTS_RANDOM_BUFFERS_H_
#define ZENKAR_TESTS_RANDOM_BUFFERS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dump/span_walk.h"

namespace zenkar::testing {

// Pieces that make the scans work hard: text, UTF-16 with and without Cyrillic, zeros, noise. Half
// of the buffers are mostly zeros, like padding or a sparse image, with islands of the rest.
inline std::string RandomBuffer(std::mt19937_64& rng) {
  std::string out;
  const std::size_t target = std::uniform_int_distribution<std::size_t>(0, 6000)(rng);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const bool zero_heavy = pick(2) == 0;
  while (out.size() < target) {
    const int len = pick(3) == 0 ? pick(2200) : pick(12);
    switch (zero_heavy && pick(2) == 0 ? 3 : pick(7)) {
      case 0:  // printable ASCII
        for (int i = 0; i < len; ++i) out += static_cast<char>(0x20 + pick(0x5F));
        break;
      case 1:  // UTF-16 Latin, now and then another low byte
        for (int i = 0; i < len; ++i) {
          out += static_cast<char>(pick(16) == 0 ? pick(256) : 0x20 + pick(0x5F));
          out += '\0';
        }
        break;
      case 2:  // UTF-16 Cyrillic and Latin mixed
        for (int i = 0; i < len; ++i) {
          out += static_cast<char>(pick(0x60));
          out += static_cast<char>(pick(3) == 0 ? 0x04 : 0x00);
        }
        break;
      case 3:  // zeros
        out.append(static_cast<std::size_t>(len), '\0');
        break;
      case 4:  // upper half: Windows-1251 and DOS 866 letters, signs
        for (int i = 0; i < len; ++i) out += static_cast<char>(0x80 + pick(0x80));
        break;
      case 5:  // the UTF-16 worst case, 41 00 01 00
        for (int i = 0; i < len; ++i) out += std::string("\x41\0\x01\0", 4);
        break;
      default:  // noise
        for (int i = 0; i < len; ++i) out += static_cast<char>(pick(256));
        break;
    }
  }
  out.resize(target);
  return out;
}

// Declares some stretches of zeros in the data as holes, as a file system may report them: whole
// stretches, their inner parts, or none, chosen at random.
class ZeroHoles : public DataRegions {
 public:
  ZeroHoles(const std::string& bytes, std::mt19937_64& rng) : size_(bytes.size()) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] != '\0') {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < bytes.size() && bytes[end] == '\0') ++end;
      if (rng() % 3 != 0) {
        const std::size_t len = end - i;
        const std::size_t cut_front = rng() % 2 == 0 ? 0 : rng() % len;
        const std::size_t cut_back = rng() % 2 == 0 ? 0 : rng() % (len - cut_front);
        holes_.emplace_back(i + cut_front, end - cut_back);
      }
      i = end;
    }
  }
  // The holes are in order and apart, so the one a question is about is found by halving: the
  // walks ask at every step beside a hole, and a scan from the first made the test crawl.
  std::uint64_t NextData(std::uint64_t offset) const override {
    const auto hole = FirstEndingAfter(offset);
    if (hole != holes_.end() && offset >= hole->first) return hole->second;
    return std::min<std::uint64_t>(offset, size_);
  }
  std::uint64_t NextHole(std::uint64_t offset) const override {
    const auto hole = FirstEndingAfter(offset);
    return hole != holes_.end() ? std::max<std::uint64_t>(offset, hole->first) : size_;
  }
  bool empty() const { return holes_.empty(); }

 private:
  // The first hole that ends past `offset`: the one that holds it, or the next.
  std::vector<std::pair<std::uint64_t, std::uint64_t>>::const_iterator FirstEndingAfter(
      std::uint64_t offset) const {
    return std::upper_bound(
        holes_.begin(), holes_.end(), offset,
        [](std::uint64_t at, const std::pair<std::uint64_t, std::uint64_t>& h) { return at < h.second; });
  }

  std::uint64_t size_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> holes_;
};

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_RANDOM_BUFFERS_H_
