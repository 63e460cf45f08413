// The splice of a chunk's own listing into the one-thread walk, on listings made by hand: whatever
// the one-thread walk's entry and however few of the listing's spans were kept, what the splice
// writes is what the one-thread walk prints from its entry through the chunk.
#include "dump/splice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "input/fault_guard.h"
#include "scan/record_writer.h"
#include "test_bytes.h"

namespace zenkar {
namespace {

using testing::Repeat;

// A chunk's own walk into a listing, keeping the spans of its first `keep` records.
class TestListingWriter : public SpanRecordWriter {
 public:
  TestListingWriter(ChunkListing& listing, std::size_t keep) : listing_(listing) {
    WriteInPlaceAt(listing.text.Room(kCapacity));
    WriteSpansAt(listing.spans, keep);
  }
  void Finish() {
    Flush();
    listing_.span_count = static_cast<std::size_t>(spans_kept_end() - listing_.spans);
  }

 protected:
  // The records are in place, as in the tool's listings.
  bool WriteOut(const char*, std::size_t n) override {
    listing_.text.Commit(n);
    WriteInPlaceAt(listing_.text.Room(kCapacity));
    return true;
  }

 private:
  ChunkListing& listing_;
};

struct SpliceCase {
  const char* name;
  std::string bytes;
  std::uint64_t begin, end;  // the chunk's positions
  std::uint64_t entry;       // where the one-thread walk enters it
};

// The first record of a chunk is often a run begun in the chunk before: the one-thread walk then
// enters inside it. Long runs at the length limit keep the two walks out of step for many runs.
std::vector<SpliceCase> Cases() {
  const std::string lines = "first line\nsecond line\n\x01\x02 third line here\n";
  std::string out_of_step = "\x01";
  for (int i = 0; out_of_step.size() < 12000; ++i) out_of_step += static_cast<char>('a' + i % 26);
  std::string utf16;
  for (int i = 0; utf16.size() < 9000; ++i)
    utf16 += std::string{static_cast<char>('a' + i % 26), '\0'};
  return {
      {"in step", lines, 0, lines.size(), 0},
      {"inside the first run", lines, 0, lines.size(), 3},
      {"at the first run's end", lines, 0, lines.size(), 10},
      {"a chunk in the middle", lines, 5, 30, 14},
      {"8-bit out of step", out_of_step, 0, out_of_step.size(), 1},
      {"8-bit out of step, a chunk", out_of_step, 2000, 9000, 2300},
      {"UTF-16 out of step", utf16, 1, utf16.size(), 2},
      {"short runs", Repeat("abcde\x01", 200), 0, 1200, 1},
  };
}

TEST(SpliceTest, WritesWhatTheOneThreadWalkPrintsWithAnySpansKept) {
  for (const SpliceCase& c : Cases()) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const FaultGuard guard(data, c.bytes.size());
    const ChunkWalk walk(Charset::None, nullptr, guard);
    Chunk chunk;
    chunk.kind = ChunkKind::Positions;
    chunk.data = data;
    chunk.size = c.bytes.size();
    chunk.begin = c.begin;
    chunk.end = c.end;

    StringRecordWriter expected;
    const std::uint64_t expected_exit = walk.Walk(chunk, c.entry, c.end, expected);
    ASSERT_FALSE(expected.text().empty()) << c.name;

    for (std::size_t keep :
         {kSpansKept, std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", spans kept: " << keep);
      ChunkListing listing;
      TestListingWriter own(listing, keep);
      listing.exit = walk.Walk(chunk, c.begin, c.end, own);
      own.Finish();
      const auto records = static_cast<std::size_t>(
          std::count(listing.text.data(), listing.text.data() + listing.text.size(), '\n'));
      EXPECT_EQ(listing.span_count, std::min(keep, records));
      std::size_t kept_lines = 0;
      for (std::size_t i = 0; i < listing.span_count; ++i) kept_lines += listing.spans[i].line;
      // The lines of the spans kept are the text's front, the whole text when none was dropped.
      const bool text_past_spans = kept_lines < listing.text.size();
      EXPECT_EQ(text_past_spans, records > keep);
      StringRecordWriter out;
      const SpliceEnd end = Splice(walk, chunk, listing, c.entry, out);
      EXPECT_EQ(out.text(), expected.text());
      EXPECT_EQ(end.exit, expected_exit);
      EXPECT_FALSE(end.faulted);
    }
  }
}

// Walks that meet use the listing: the splice gives up (walks the rest of the chunk itself, and
// says the walks never met) only where the spans kept run out before the walks meet.
TEST(SpliceTest, GivesUpOnlyPastTheSpansKept) {
  const std::string lines = "first line\nsecond line\nthird line\n";
  const auto* data = reinterpret_cast<const std::uint8_t*>(lines.data());
  const FaultGuard guard(data, lines.size());
  const ChunkWalk walk(Charset::None, nullptr, guard);
  Chunk chunk;
  chunk.kind = ChunkKind::Positions;
  chunk.data = data;
  chunk.size = lines.size();
  chunk.end = lines.size();
  struct {
    std::size_t keep;
    std::uint64_t entry;
    bool never_met;
  } const cases[] = {
      {kSpansKept, 0, false},   // both stand at 0
      {kSpansKept, 3, false},   // met at the first record's end
      {2, 3, false},            // the same: the second span starts past it
      {1, 3, true},             // no span tells where the second record starts
      {0, 3, true},             // nor where the first is
      {kSpansKept, 14, false},  // inside the second record, met at its end
      {1, 14, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kept " << c.keep << ", entry " << c.entry);
    ChunkListing listing;
    TestListingWriter own(listing, c.keep);
    listing.exit = walk.Walk(chunk, 0, chunk.end, own);
    own.Finish();
    StringRecordWriter out;
    EXPECT_EQ(Splice(walk, chunk, listing, c.entry, out).never_met, c.never_met);
  }
}

}  // namespace
}  // namespace zenkar
