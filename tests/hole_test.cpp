// Holes are passed over without changing the output: on a real sparse file, against the plain
// reference over the same bytes, and on data whose hole cannot be read at all, so that a walk that
// read into a hole further than its first bytes would crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dump/span_walk.h"
#include "fileview/allocated_ranges.h"
#include "fileview/file_view.h"
#include "guarded_buffer.h"
#include "reference_scan.h"
#include "test_bytes.h"
#include "tool_dump.h"

namespace zenkar {
namespace {

using testing::Hex;

constexpr Charset kCharsets[] = {Charset::None, Charset::Win1251, Charset::Dos866};

// Pieces of data at their offsets; everything between them is never written.
struct Piece {
  std::uint64_t offset;
  std::string bytes;
};

std::string Block(std::size_t size, const std::string& head, const std::string& tail) {
  std::string block(size, '\x01');
  block.replace(0, head.size(), head);
  block.replace(size - tail.size(), tail.size(), tail);
  return block;
}

TEST(HoleTest, SparseFileMatchesTheReference) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kSize = 16 * kMiB + 101;  // ends inside a block
  const std::vector<Piece> pieces = {
      // A run that ends on the last byte before a hole.
      {0, Block(4096, "first", "right before a hole")},
      // A UTF-16 run whose last unit's high byte is the hole's first byte: 41 00 42 00 43 | 00.
      {8192, Block(4096, Hex("61 00 62 00"), Hex("41 00 42 00 43"))},
      // Runs right after a hole, at odd offsets and across a block edge.
      {kMiB, Block(8192, "right after a hole", "")},
      {kMiB + 4097, "at an odd offset"},
      {kMiB + 5001, Hex("4F 00 64 00 64 00 20 00 55 00 10 04")},
      {2 * kMiB - 7, "across a block edge"},
      {7 * kMiB + 3, Hex("C0 C1 C2 8F E0 A8")},
      // The last bytes of the file, a run up to the last byte.
      {kSize - 10, "at the end"},
  };
  const std::string path = ::testing::TempDir() + "zenkar_hole_test.bin";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const Piece& piece : pieces) {
      file.seekp(static_cast<std::streamoff>(piece.offset));
      file.write(piece.bytes.data(), static_cast<std::streamsize>(piece.bytes.size()));
    }
    ASSERT_TRUE(file.good());
  }
  FileView view;
  ASSERT_TRUE(view.Open(path.c_str()));
  ASSERT_EQ(view.GetSize(), kSize);
  // Where the file system keeps no holes, the file is all data and the walk reads it whole.
  if (view.NextHole(0) == kSize) std::printf("note: %s has no holes here\n", path.c_str());
  const FileViewRegions regions(view);
  for (Charset charset : kCharsets) {
    const std::string expected = reference::Dump(view.GetData(), view.GetSize(), charset);
    EXPECT_EQ(testing::ToolDump(view.GetData(), view.GetSize(), charset, &regions), expected)
        << "charset " << static_cast<int>(charset);
    EXPECT_FALSE(expected.empty());
  }
  view.Close();
  std::remove(path.c_str());
}

// A file system double that reports the allocated ranges of a file, a few per answer as a full
// buffer makes it (or none at all, as Wine), over bytes that are zero outside them.
class RangesDouble : public DataRegions {
 public:
  RangesDouble(std::vector<AllocatedRange> ranges, std::uint64_t size, std::size_t per_answer,
               bool answers)
      : ranges_(std::move(ranges)), size_(size), per_answer_(per_answer), answers_(answers) {}

  std::uint64_t NextData(std::uint64_t offset) const override {
    return NextDataInRanges(Query(), offset, size_);
  }
  std::uint64_t NextHole(std::uint64_t offset) const override {
    return NextHoleInRanges(Query(), offset, size_);
  }

 private:
  AllocatedRangesQuery Query() const {
    return [this](std::uint64_t from, std::uint64_t size, AllocatedRange* out,
                  std::size_t max) -> std::optional<std::size_t> {
      if (!answers_) return std::nullopt;
      EXPECT_EQ(size, size_);
      std::size_t n = 0;
      for (const AllocatedRange& r : ranges_) {
        if (r.offset + r.length <= from) continue;
        if (n == max || n == per_answer_) break;
        out[n++] = r;
      }
      return n;
    };
  }

  std::vector<AllocatedRange> ranges_;
  std::uint64_t size_;
  std::size_t per_answer_;
  bool answers_;
};

// Holes everywhere: at the start, at the end, one byte wide, between ranges that adjoin; each
// layout listed through its ranges as the reference lists the same bytes, zeros in the holes.
TEST(HoleTest, AllocatedRangesListWhatThePlainWalkLists) {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  const std::string text = "ranges of text " + Hex("41 00 42 00 43 00 44 00") + "\xC0\xE0\x8F ";
  for (int layout = 0; layout < 24; ++layout) {
    SCOPED_TRACE(layout);
    const std::uint64_t size = 3 * 4096 + next(300000);
    std::string bytes(size, '\0');
    std::vector<AllocatedRange> ranges;
    std::uint64_t at = layout % 2 == 0 ? 0 : next(5000);  // a hole first, or data
    while (at < size) {
      const std::uint64_t length =
          std::min<std::uint64_t>(1 + next(layout % 3 == 0 ? 50 : 40000), size - at);
      ranges.push_back({at, length});
      for (std::uint64_t i = 0; i < length; ++i) {
        bytes[at + i] = text[(at + i) % text.size()];
      }
      // Adjoining ranges, one-byte holes, long holes.
      const std::uint32_t gap = next(4);
      at += length + (gap == 0 ? 0 : gap == 1 ? 1 : next(70000));
    }
    if (layout % 4 == 3 && !ranges.empty()) ranges.pop_back();  // the file ends in a hole
    for (std::uint64_t i = ranges.empty() ? 0 : ranges.back().offset + ranges.back().length;
         i < size; ++i) {
      bytes[i] = '\0';
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (const auto& [per_answer, answers] :
         {std::pair<std::size_t, bool>{1, true}, {3, true}, {64, true}, {1, false}}) {
      const RangesDouble regions(ranges, size, per_answer, answers);
      for (Charset charset : kCharsets) {
        EXPECT_EQ(testing::ToolDump(data, size, charset, &regions),
                  reference::Dump(data, size, charset))
            << "charset " << static_cast<int>(charset) << ", " << per_answer << " per answer"
            << (answers ? "" : ", no answer");
      }
    }
  }
}

// The offsets themselves, on a layout small enough to read.
TEST(HoleTest, AllocatedRangesGiveTheOffsetsOfDataAndHoles) {
  // Data [10, 20) and [20, 30) adjoining, a hole, [40, 45); the file is 50 bytes.
  const RangesDouble regions({{10, 10}, {20, 10}, {40, 5}}, 50, 1, true);
  const std::pair<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> cases[] = {
      {0, {10, 0}},   {10, {10, 30}}, {25, {25, 30}}, {30, {40, 30}},
      {44, {44, 45}}, {45, {50, 45}}, {49, {50, 49}}, {50, {50, 50}},
  };
  for (const auto& [offset, want] : cases) {
    EXPECT_EQ(regions.NextData(offset), want.first) << offset;
    EXPECT_EQ(regions.NextHole(offset), want.second) << offset;
  }
  const RangesDouble silent({{10, 10}}, 50, 1, false);
  EXPECT_EQ(silent.NextData(3), 3u);
  EXPECT_EQ(silent.NextHole(3), 50u);
}

// A broken answer: ranges that end at or before the offset asked about, or more ranges than
// were asked for. Each tells nothing of what lies past the offset, so the rest counts as data, and
// the search ends rather than ask the same question for ever.
TEST(HoleTest, AnswersThatDoNotAdvanceCountAsData) {
  struct Case {
    const char* name;
    std::vector<AllocatedRange> answer;  // whatever is asked
    std::size_t claimed;                 // the count the answer gives
  };
  const Case cases[] = {
      {"a range before the offset", {{0, 10}}, 1},
      {"a range that ends at the offset", {{10, 20}}, 1},
      {"an empty range at the offset", {{30, 0}}, 1},
      {"more ranges than asked for", {{0, 10}}, 1000},
  };
  for (const Case& c : cases) {
    int asked = 0;
    const AllocatedRangesQuery query = [&](std::uint64_t, std::uint64_t, AllocatedRange* out,
                                           std::size_t max) -> std::optional<std::size_t> {
      ++asked;
      for (std::size_t i = 0; i < max; ++i) out[i] = c.answer[i % c.answer.size()];
      return c.claimed;
    };
    EXPECT_EQ(NextHoleInRanges(query, 30, 50), 50u) << c.name;
    EXPECT_EQ(asked, 1) << c.name;
    EXPECT_EQ(NextDataInRanges(query, 30, 50), 30u) << c.name;
  }
}

// Three pages: `first`, a page that faults when read, `last`, zeros after each. The last
// `zeros_before_hole` bytes of the first page are zeros and begin the hole that covers the middle
// page.
class PageWithUnreadableMiddle : public DataRegions {
 public:
  static constexpr std::size_t kZerosBeforeHole = 256;

  PageWithUnreadableMiddle(const std::string& first, const std::string& last,
                           std::size_t zeros_before_hole)
      : pages_(3), page_(testing::GuardedPages::PageSize()), zeros_before_hole_(zeros_before_hole) {
    plain_ = first + std::string(2 * page_ - first.size(), '\0') + last +
             std::string(page_ - last.size(), '\0');
    if (!pages_.ok()) return;
    std::memcpy(pages_.data(), plain_.data(), plain_.size());
    pages_.Forbid(1);
  }
  bool ok() const { return pages_.ok(); }
  const std::uint8_t* data() const { return pages_.data(); }
  std::uint64_t size() const { return 3 * page_; }
  // The same bytes, all readable.
  const std::string& plain() const { return plain_; }

  std::uint64_t NextData(std::uint64_t offset) const override {
    return offset >= HoleStart() && offset < 2 * page_ ? 2 * page_ : offset;
  }
  std::uint64_t NextHole(std::uint64_t offset) const override {
    if (offset < HoleStart()) return HoleStart();
    return offset < 2 * page_ ? offset : size();
  }

 private:
  std::uint64_t HoleStart() const { return page_ - zeros_before_hole_; }

  testing::GuardedPages pages_;
  std::size_t page_;
  std::size_t zeros_before_hole_;
  std::string plain_;
};

// The first and the last page of each case, by its name.
using PagesAroundAHole = std::vector<std::pair<const char*, std::pair<std::string, std::string>>>;

// Each case's pages around the unreadable one, listed as the tool lists a file on one thread and
// through chunks of each of `chunk_sizes` on one thread and on several: the reference's listing of
// the same bytes, all readable.
void ExpectTheReferenceListing(const PagesAroundAHole& cases, std::size_t zeros_before_hole,
                               const std::vector<std::uint64_t>& chunk_sizes) {
  for (const auto& [name, pages] : cases) {
    SCOPED_TRACE(name);
    const PageWithUnreadableMiddle data(pages.first, pages.second, zeros_before_hole);
    ASSERT_TRUE(data.ok());
    for (Charset charset : kCharsets) {
      SCOPED_TRACE(::testing::Message() << "charset " << static_cast<int>(charset));
      const std::string expected = reference::Dump(
          reinterpret_cast<const std::uint8_t*>(data.plain().data()), data.size(), charset);
      EXPECT_EQ(testing::ToolDump(data.data(), data.size(), charset, &data), expected);
      for (const std::uint64_t chunk_size : chunk_sizes) {
        for (const int threads : {1, 3}) {
          EXPECT_EQ(
              testing::ChunkedDump(data.data(), data.size(), charset, chunk_size, threads, &data),
              expected)
              << "chunks of " << chunk_size << " on " << threads << " threads";
        }
      }
    }
  }
}

TEST(HoleTest, HoleIsNotReadPastItsFirstBytes) {
  const std::size_t page = testing::GuardedPages::PageSize();
  const std::size_t hole = page - PageWithUnreadableMiddle::kZerosBeforeHole;
  ExpectTheReferenceListing(
      {
          {"8-bit run up to the hole",
           {Block(hole, "", "the last bytes before the hole"), "right after the hole"}},
          {"UTF-16 run whose last high byte is the hole's first byte",
           {Block(hole, "", Hex("41 00 42 00 43 00 44")), Hex("45 00 46 00 47 00")}},
          {"low control byte at the hole",
           {Block(hole, "", Hex("41 00 42 00 43 00 10")), Block(page, "\x01", "the end")}},
      },
      PageWithUnreadableMiddle::kZerosBeforeHole, {});
}

// A hole that begins right at the unreadable page: not one of its bytes may be read where the
// data lies, since on tmpfs reading a hole's page through the mapping gives it memory (and the
// hole then ends a page later). The decisions that read the hole's first zeros are taken the
// same all the same, on one thread and on several, however the chunks fall around its edge.
TEST(HoleTest, NoByteOfAHoleIsRead) {
  const std::size_t page = testing::GuardedPages::PageSize();
  ExpectTheReferenceListing(
      {
          {"8-bit run up to the hole",
           {Block(page, "", "the last bytes before the hole"), "after"}},
          {"UTF-16 run whose last high byte is the hole's first byte",
           {Block(page, "", Hex("41 00 42 00 43 00 44")), Hex("45 00 46 00 47 00")}},
          {"UTF-16 run up to the hole", {Block(page, "", Hex("41 00 42 00 43 00 44 00")), "x"}},
          {"runs of every length limit up to the hole",
           {Block(page, "", std::string(1500, 'a') + Hex("10 04 11 04") + std::string(1200, 'z')),
            std::string(1030, 'q')}},
          {"control byte last", {Block(page, "", Hex("41 00 42 00 43 00 10")), "the end"}},
      },
      0, {1, 7, 1000, page / 2, page - kDecisionReach - 1, page - kDecisionReach, page - 1, page});
}

}  // namespace
}  // namespace zenkar
