// The progress line's text: sizes, rates and times left, as a table.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace zenkar {
namespace {

constexpr std::uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10, kTiB = kGiB << 10;

TEST(ProgressTest, Bytes) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {kKiB, "1.00 KiB"},
      {kKiB + kKiB / 2, "1.50 KiB"},
      {10 * kKiB - 1, "9.99 KiB"},  // cut, not rounded up to 10.00
      {10 * kKiB, "10.0 KiB"},
      {100 * kKiB - 1, "99.9 KiB"},
      {100 * kKiB, "100 KiB"},
      {kMiB - 1, "1023 KiB"},
      {kMiB, "1.00 MiB"},
      {312 * kMiB + 5 * kKiB, "312 MiB"},
      {kGiB + kGiB / 4, "1.25 GiB"},
      {931 * kGiB + kGiB / 2, "931 GiB"},
      {3 * kTiB + kTiB / 5, "3.19 TiB"},  // 3.2 cut to two digits
      {kTiB << 10, "1.00 PiB"},
      {UINT64_MAX, "16383 PiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(ProgressTest, TimeLeft) {
  const struct {
    std::uint64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"},     {7, "0:07"},       {59, "0:59"},      {60, "1:00"},
      {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"}, {360000, "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTimeLeft(c.seconds), c.text) << c.seconds;
}

TEST(ProgressTest, Line) {
  const struct {
    std::uint64_t done;
    std::optional<std::uint64_t> size;
    double rate;
    const char* text;
  } cases[] = {
      // A stream: how much and how fast only.
      {0, std::nullopt, 0, "0 B read, 0 B/s"},
      {3 * kMiB, std::nullopt, 1.5 * kMiB, "3.00 MiB read, 1.50 MiB/s"},
      // A known size: the share cut, not rounded, and the time left rounded up.
      {0, kGiB, 0, "0 B of 1.00 GiB (0%), 0 B/s"},
      {kGiB / 2, kGiB, 100.0 * kMiB, "512 MiB of 1.00 GiB (50%), 100 MiB/s, 0:06 left"},
      {kGiB - 1, kGiB, 2.0 * kGiB, "1023 MiB of 1.00 GiB (99%), 2.00 GiB/s, 0:01 left"},
      {kGiB, kGiB, 2.0 * kGiB, "1.00 GiB of 1.00 GiB (100%), 2.00 GiB/s, 0:00 left"},
      {10 * kGiB, 4 * kTiB, 50.0 * kMiB, "10.0 GiB of 4.00 TiB (0%), 50.0 MiB/s, 23:14:42 left"},
      // A rate below a byte a second tells nothing of the time left.
      {kKiB, kMiB, 0.5, "1.00 KiB of 1.00 MiB (0%), 0 B/s"},
      // Sizes too large to multiply by 100 in 64 bits.
      {UINT64_MAX / 2, UINT64_MAX, 0, "8191 PiB of 16383 PiB (50%), 0 B/s"},
      {0, 0, 0, "0 B of 0 B (100%), 0 B/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressText(c.done, c.size, c.rate), c.text) << c.done << " " << c.rate;
  }
}

}  // namespace
}  // namespace zenkar
