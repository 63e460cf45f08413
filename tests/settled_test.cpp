// Which decisions the bytes read so far settle, against the reference's decisions on those bytes
// and on the bytes followed by more.
#include "scan/settled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "random_buffers.h"
#include "reference_scan.h"

namespace zenkar {
namespace {

std::uint64_t FirstUnsettledOf(const std::string& bytes, Charset charset) {
  return FirstUnsettled(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0,
                        charset);
}

std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(FirstUnsettledTest, Cases) {
  const std::string wide_cap = "\x01" + Repeat(std::string("a\0", 2), 1024) + "\x30";
  const struct {
    const char* name;
    std::string bytes;
    Charset charset;
    std::uint64_t want;
  } cases[] = {
      // The run is settled; "d\0" could still begin a UTF-16 run.
      {"text ended by a 0", std::string("hello world\0", 12), Charset::None, 10},
      {"text ended by a newline", "hello world\n", Charset::None, 12},
      {"text that may go on", "hello world", Charset::None, 0},
      {"too short for a run, ended", std::string("hi\0\0", 4), Charset::None, 4},
      {"a UTF-16 run that may go on", std::string("w\0i\0d\0e\0", 8), Charset::None, 0},
      {"a UTF-16 unit without its high byte", std::string("w\0i\0d\0e", 7), Charset::None, 0},
      {"a UTF-16 run ended", std::string("w\0i\0d\0e\0\x01\0", 10), Charset::None, 10},
      // 0xE0 ends an ASCII run, but is a letter in Windows-1251.
      {"ended in one charset", "text\xE0", Charset::None, 5},
      {"going on in another", "text\xE0", Charset::Win1251, 0},
      {"an 8-bit run one short of its cap", std::string(1023, 'a'), Charset::None, 0},
      {"an 8-bit run at its cap", std::string(1024, 'a'), Charset::None, 1},
      // Unit 1025 ends the run whatever follows, but its missing high byte could make it a
      // Cyrillic letter; with a low byte no high byte changes, it is settled.
      {"UTF-16 at its cap, high byte missing", wide_cap, Charset::None, 1},
      {"UTF-16 at its cap, no letter to change", wide_cap.substr(0, wide_cap.size() - 1) + "a",
       Charset::None, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstUnsettledOf(c.bytes, c.charset), c.want) << c.name;
  }
}

// Bytes that could follow, each able to change a decision that runs into the end: more 8-bit
// text, more UTF-16 units, the missing high byte of a unit and then more units, a Cyrillic
// letter's high byte.
std::vector<std::string> Continuations() {
  const std::string units = Repeat(std::string("a\0", 2), 1025);
  return {std::string(2050, 'a'), units, std::string(1, '\0') + units, "\x04" + units};
}

// For the first `n` bytes: every decision before the first unsettled position is the same
// whatever follows, and the decision there changes with some bytes that could follow.
void CheckCut(const std::string& bytes, std::size_t n, Charset charset) {
  const std::string head = bytes.substr(0, n);
  const std::uint64_t first = FirstUnsettledOf(head, charset);
  ASSERT_LE(first, n);
  const std::vector<std::string> continuations = Continuations();
  auto decision = [&](const std::string& data, std::uint64_t p) {
    return reference::DecisionAt(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), p,
                                 charset);
  };
  std::vector<std::string> longer;
  for (const std::string& c : continuations) longer.push_back(head + c);
  // Further back, a decision reads no byte of what follows.
  for (std::uint64_t p = n > 2 * kMaxUnicodeRun ? n - 2 * kMaxUnicodeRun : 0; p < first; ++p) {
    const std::string now = decision(head, p);
    for (const std::string& l : longer) {
      ASSERT_EQ(decision(l, p), now) << "settled at " << p << " of " << n << " bytes";
    }
  }
  if (first == n) return;
  const std::string now = decision(head, first);
  bool changes = false;
  for (const std::string& l : longer) changes = changes || decision(l, first) != now;
  EXPECT_TRUE(changes) << "called unsettled at " << first << " of " << n << " bytes";
}

TEST(FirstUnsettledTest, SettledExactlyWhereNoMoreBytesChangeTheDecision) {
  // Runs ending just before, at and just past their caps, cut at every byte near their caps and
  // their ends: a UTF-16 run whose last unit, at the cap, is a Cyrillic letter, and 8-bit text.
  const std::string wide = "\x01" + Repeat(std::string("a\0", 2), 1024) + "\x30\x04" +
                           Repeat(std::string("b\0", 2), 3) + Repeat("c", 6);
  for (std::size_t n = 2 * 1020; n <= wide.size(); ++n) CheckCut(wide, n, Charset::None);
  const std::string eight = "\x01" + std::string(1030, 'a') + std::string("\0b\0", 3);
  for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
    for (std::size_t n = 1018; n <= eight.size(); ++n) CheckCut(eight, n, charset);
  }
  // Random bytes shaped to make the scans work hard, cut anywhere.
  std::mt19937_64 rng(18);
  for (int i = 0; i < 120; ++i) {
    const std::string bytes = testing::RandomBuffer(rng);
    if (bytes.empty()) continue;
    for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
      for (int cut = 0; cut < 4; ++cut) CheckCut(bytes, 1 + rng() % bytes.size(), charset);
    }
  }
}

}  // namespace
}  // namespace zenkar
