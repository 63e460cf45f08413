// Nothing past the end of the data is read: every scan and printer runs over data that ends at a
// page boundary with an unreadable page behind it, so a read past the end crashes the test.
#include <gtest/gtest.h>

#include <string>

#include "dump/span_walk.h"
#include "guarded_buffer.h"
#include "test_bytes.h"
#include "tool_dump.h"

namespace zenkar {
namespace {

using testing::GuardedBuffer;
using testing::Hex;
using testing::Repeat;

TEST(GuardTest, RunsThatReachTheLastByte) {
  const struct {
    std::string tail;
    std::string record;  // the one record line, after its offset
    bool win1251_only;
  } cases[] = {
      {"abcdef", "A abcdef\n", false},
      {Hex("41 00 42 00 43 00"), "U ABC\n", false},
      {Hex("41 00 42 00 43"), "U ABC\n", false},  // odd byte: the last unit's high byte is missing
      {Hex("41 00 42 00 43 00 44"), "U ABCD\n", false},
      {Hex("48 00 65 00 6C 00 30 04"), "U Hel\xE0\n",
       false},  // converted letter on the very last unit
      {Repeat(Hex("41 00"), 1025), "U " + Repeat("A", 1025) + "\n", false},
      {Repeat(Hex("41 00"), 1024) + "B", "U " + Repeat("A", 1024) + "B\n", false},
      {Repeat("a", 1023), "A " + Repeat("a", 1023) + "\n", false},
      {Hex("C0 C1 C2 C3"), "A \xC0\xC1\xC2\xC3\n", true},
      {"a", "", false},
      {"ab", "", false},
  };
  for (const auto& c : cases) {
    // Data that fills whole pages and data that starts inside one.
    for (const std::string& lead : {std::string(), std::string("\0\x01", 2)}) {
      const std::string bytes = lead + c.tail;
      GuardedBuffer buffer(bytes);
      ASSERT_TRUE(buffer.ok());
      for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
        const bool listed = !c.record.empty() && (!c.win1251_only || charset == Charset::Win1251);
        const std::string offset = lead.empty() ? "00000000: " : "00000002: ";
        EXPECT_EQ(testing::ToolDump(buffer.data(), bytes.size(), charset),
                  listed ? offset + c.record : "")
            << bytes.size() << " bytes, charset " << static_cast<int>(charset);
      }
    }
  }
}

}  // namespace
}  // namespace zenkar
