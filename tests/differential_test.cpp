// The tool's scanner against the plain reference, on thousands of seeded random buffers shaped to
// hold long runs, UTF-16 text, Cyrillic, zero-heavy stretches and odd tails.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cli/dump.h"
#include "reference_scan.h"

namespace zenkar {
namespace {

std::string ToolDump(const std::string& bytes, Charset charset) {
  ScanState state;
  state.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  state.size = bytes.size();
  state.charset = charset;
  StringRecordWriter out;
  RunDump(state, out);
  return out.text();
}

// Pieces that make the scans work hard: text, UTF-16 with and without Cyrillic, zeros, noise.
std::string RandomBuffer(std::mt19937_64& rng) {
  std::string out;
  const std::size_t target = std::uniform_int_distribution<std::size_t>(0, 6000)(rng);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  while (out.size() < target) {
    const int len = pick(3) == 0 ? pick(2200) : pick(12);
    switch (pick(7)) {
      case 0:  // printable ASCII
        for (int i = 0; i < len; ++i) out += static_cast<char>(0x20 + pick(0x5F));
        break;
      case 1:  // UTF-16 Latin
        for (int i = 0; i < len; ++i) out += {static_cast<char>(0x20 + pick(0x5F)), '\0'};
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

TEST(DifferentialTest, RandomBuffersMatchTheReference) {
  std::mt19937_64 rng(20261213);
  for (int i = 0; i < 3000; ++i) {
    const std::string bytes = RandomBuffer(rng);
    for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
      const std::string expected = reference::Dump(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), charset);
      ASSERT_EQ(ToolDump(bytes, charset), expected)
          << "buffer " << i << ", " << bytes.size() << " bytes, charset "
          << static_cast<int>(charset);
    }
  }
}

}  // namespace
}  // namespace zenkar
