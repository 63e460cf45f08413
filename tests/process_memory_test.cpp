// A process's memory as the tool reads it, over a memory made up here: the `maps` text parsed,
// the readable ranges as regions, and the chunks read from them, with reads that come short,
// reads the system refuses, ranges cut short while they are read, and a process that ends. Every
// listing is compared with the plain reference over a buffer that holds the readable bytes at
// their addresses and zeros elsewhere.
#include "input/process_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dump/chunk_dump.h"
#include "dump/input_dump.h"
#include "input/fault_guard.h"
#include "random_buffers.h"
#include "reference_scan.h"
#include "scan/settled.h"
#include "split_dump.h"

namespace zenkar {

// For comparing lists of ranges.
inline bool operator==(const AddressRange& a, const AddressRange& b) {
  return a.start == b.start && a.end == b.end && a.anonymous == b.anonymous;
}

namespace {

constexpr Charset kCharsets[] = {Charset::None, Charset::Win1251, Charset::Dos866};

TEST(ParseMapsTest, KeepsTheReadableRangesInOrderAndApart) {
  const std::string maps =
      "55d64b302000-55d64b304000 r--p 00000000 fe:00 1234   /usr/bin/sleep\n"
      "55d64b304000-55d64b308000 r-xp 00002000 fe:00 1234   /usr/bin/sleep\n"
      "55d64b308000-55d64b30a000 ---p 00000000 00:00 0\n"
      "7fff521c0000-7fff521e1000 rw-p 00000000 00:00 0      [stack]\n"
      // A list read while the process changed: a range repeated, one overlapping the last.
      "7fff521c0000-7fff521e1000 rw-p 00000000 00:00 0      [stack]\n"
      "7fff521d0000-7fff521f0000 rw-p 00000000 00:00 0\n"
      "not a range\n"
      "7fff52200000-7fff52201000\n"
      "7fff52300000-7fff52300000 r--p 00000000 00:00 0\n"
      "7FFF52400000-7FFF52401000 r--p 00000000 00:00 0 [anon:arena]\n"
      // Memory of no file but shared, or the system's own: not anonymous.
      "7fff52500000-7fff52501000 rw-s 00000000 00:01 0      /dev/zero (deleted)\n"
      "7fff52600000-7fff52601000 r-xp 00000000 00:00 0      [vdso]\n"
      "7fff52700000-7fff52701000 rw-p 00000000 fe:00 77     /tmp/data\n"
      "ffffffffff600000-ffffffffff601000 r-xp 00000000 00:00 0  [vsyscall]";  // no line end
  const std::vector<AddressRange> expected = {
      {0x55d64b302000, 0x55d64b304000, false},        {0x55d64b304000, 0x55d64b308000, false},
      {0x7fff521c0000, 0x7fff521e1000, true},         {0x7fff521e1000, 0x7fff521f0000, true},
      {0x7fff52400000, 0x7fff52401000, true},         {0x7fff52500000, 0x7fff52501000, false},
      {0x7fff52600000, 0x7fff52601000, false},        {0x7fff52700000, 0x7fff52701000, false},
      {0xffffffffff600000, 0xffffffffff601000, false}};
  EXPECT_EQ(ParseMaps(maps), expected);
  EXPECT_TRUE(ParseMaps("").empty());
  EXPECT_TRUE(ParseMaps("10000000000000000-10000000000000001 r--p 0 0:0 0\n").empty());
}

TEST(AddressRangesTest, HolesBetweenRangesAndAfterCuts) {
  // [10,20) [20,30) adjoin; [40,50); the input ends at 50.
  AddressRanges r({{10, 20}, {20, 30}, {40, 50}}, 50);
  EXPECT_EQ(r.size(), 50u);
  struct Case {
    std::uint64_t at, data, hole;
  };
  auto check = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(r.NextData(c.at), c.data) << c.at;
      EXPECT_EQ(r.NextHole(c.at), c.hole) << c.at;
    }
  };
  check({{0, 10, 0},
         {9, 10, 9},
         {10, 10, 30},
         {25, 25, 30},
         {30, 40, 30},
         {45, 45, 50},
         {50, 50, 50},
         {99, 50, 50}});
  r.CutAt(15);  // [15,20) turns hole: [20,30) no longer adjoins data before it
  r.CutAt(40);  // the whole of [40,50)
  r.CutAt(35);  // no range holds it: nothing changes
  check({{10, 10, 15}, {15, 20, 15}, {20, 20, 30}, {30, 50, 30}, {40, 50, 40}});
}

// A process's memory made up here: bytes at every address, of which the listed ranges are
// readable. Reads come in pieces of at most `piece` bytes; within range i, reads from refuse[i] on
// are refused; once a read reaches `gone`, the process has ended.
class FakeMemory final : public MemoryReader {
 public:
  std::string bytes;
  std::vector<AddressRange> ranges;
  std::vector<std::uint64_t> refuse;  // per range; its end when nothing is refused
  std::size_t piece = SIZE_MAX;
  std::uint64_t gone = UINT64_MAX;
  int gone_error = 0;   // what a read of a gone process gives: 0 (no bytes) or ESRCH
  int first_error = 0;  // the first read fails so, when set (a process not ours)
  std::uint64_t reads = 0;

  ReadResult ReadAt(std::uint64_t address, std::uint8_t* buf, std::size_t n) override {
    if (reads++ == 0 && first_error != 0) return {0, first_error};
    if (address >= gone) return {0, gone_error};
    // Readable bytes from `address` on, across ranges that adjoin, as the system reads them.
    const std::uint64_t limit = address + std::min<std::uint64_t>({n, piece, gone - address});
    std::uint64_t end = address;
    for (std::size_t i = 0; i < ranges.size() && end < limit; ++i) {
      if (ranges[i].start <= end && end < refuse[i]) end = std::min(refuse[i], limit);
    }
    if (end == address) return {0, EIO};
    std::memcpy(buf, bytes.data() + address, static_cast<std::size_t>(end - address));
    return {static_cast<std::size_t>(end - address), 0};
  }

  // What the listing must be the listing of: the readable bytes in place, zeros elsewhere, up to
  // the end of the last range.
  std::string Expected() const {
    std::string flat(ranges.empty() ? 0 : ranges.back().end, '\0');
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      flat.replace(ranges[i].start, refuse[i] - ranges[i].start, bytes, ranges[i].start,
                   refuse[i] - ranges[i].start);
    }
    return flat;
  }
};

struct Listing {
  std::string text;
  int error = 0;
};

Listing List(FakeMemory& memory, Charset charset, std::uint64_t chunk_size, int threads) {
  memory.reads = 0;
  AddressRanges ranges(memory.ranges, memory.ranges.back().end);
  ProcessMemoryChunks chunks(memory, ranges, chunk_size, PlanDump(std::nullopt, threads).buffers,
                             DecisionRuleFor(charset));
  DumpOptions options;
  options.threads = threads;
  const FaultGuard no_guard(nullptr, 0);
  StringRecordWriter out;
  const DumpEnd end = DumpChunks(chunks, charset, options, no_guard, out);
  return {out.text(), end.read_error};
}

std::string Reference(const std::string& flat, Charset charset) {
  return reference::Dump(reinterpret_cast<const std::uint8_t*>(flat.data()), flat.size(), charset);
}

// Memory full of text of both kinds, so that runs meet every range's edges.
FakeMemory TextMemory(std::uint64_t size, std::mt19937_64& rng) {
  FakeMemory m;
  while (m.bytes.size() < size) m.bytes += testing::RandomBuffer(rng);
  m.bytes.resize(size);
  return m;
}

// Ranges of the memory: from `start`, each `length` long and then `gap` apart, in turn.
void AddRanges(FakeMemory& m, std::uint64_t start, const std::vector<std::uint64_t>& lengths,
               const std::vector<std::uint64_t>& gaps) {
  std::uint64_t at = start;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    m.ranges.push_back({at, at + lengths[i]});
    m.refuse.push_back(at + lengths[i]);
    at += lengths[i] + gaps[i % gaps.size()];
  }
}

TEST(ProcessMemoryChunksTest, ListsTheReadableBytesAtTheirAddresses) {
  std::mt19937_64 rng(2026);
  // Gaps around the look-ahead's width and none (ranges that adjoin); ranges from one byte to
  // several chunks.
  const std::vector<std::uint64_t> gaps = {
      0, 1, 2, 3, kDecisionReach - 1, kDecisionReach, kDecisionReach + 1, 5000, 70000};
  const std::vector<std::uint64_t> lengths = {1, 2, 3, 7, 100, 2049, 4096, 9000, 20000, 150000};
  struct Case {
    const char* name;
    void (*shape)(FakeMemory&);
  };
  const Case cases[] = {
      {"whole ranges", [](FakeMemory&) {}},
      {"reads in small pieces", [](FakeMemory& m) { m.piece = 7; }},
      // [vvar]: refused from its first byte; a range cut short at odd places; the last range
      // refused, so that the input ends in a hole.
      {"refused reads",
       [](FakeMemory& m) {
         for (std::size_t i = 0; i < m.ranges.size(); ++i) {
           const AddressRange& r = m.ranges[i];
           if (i % 3 == 0) m.refuse[i] = r.start;
           if (i % 3 == 1) m.refuse[i] = r.start + (r.end - r.start) * 2 / 3;
         }
         m.refuse.back() = m.ranges.back().start;
         m.piece = 4093;
       }},
  };
  for (const Case& c : cases) {
    FakeMemory m = TextMemory(600000, rng);
    AddRanges(m, 3, lengths, gaps);
    AddRanges(m, m.ranges.back().end + 1, {lengths.rbegin(), lengths.rend()}, {gaps[1], gaps[4]});
    ASSERT_LE(m.ranges.back().end, m.bytes.size());
    c.shape(m);
    const std::string flat = m.Expected();
    for (Charset charset : kCharsets) {
      const std::string expected = Reference(flat, charset);
      for (std::uint64_t chunk_size : {97u, 2051u, 65536u}) {
        for (int threads : {1, 3}) {
          const Listing got = List(m, charset, chunk_size, threads);
          EXPECT_EQ(got.error, 0);
          ASSERT_EQ(got.text, expected) << c.name << ", charset " << static_cast<int>(charset)
                                        << ", chunks of " << chunk_size << ", threads " << threads;
        }
      }
    }
  }
}

// The records that the bytes read before the process went settle, and no others: the reference's
// records before the first position those bytes leave unsettled. The reads fail at the first
// readable address at or past where the process went (what lies before it in a hole is zeros,
// known without a read).
TEST(ProcessMemoryChunksTest, AProcessThatEndsLeavesEverySettledRecord) {
  std::mt19937_64 rng(7);
  FakeMemory m = TextMemory(300000, rng);
  AddRanges(m, 0, {40000, 100000, 3, 60000}, {5000, 1, 20000});
  const std::string flat = m.Expected();
  const std::string full = Reference(flat, Charset::None);
  const testing::ListingCuts cuts(full);
  ASSERT_GT(full.size(), 10000u);
  for (int gone_error : {0, ESRCH}) {
    for (std::uint64_t gone :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{30000}, std::uint64_t{44999},
          std::uint64_t{145003}, std::uint64_t{210000}}) {
      m.gone = gone;
      m.gone_error = gone_error;
      std::uint64_t failed_at = gone;
      for (const AddressRange& r : m.ranges) {
        if (r.end > gone) {
          failed_at = std::max(gone, r.start);
          break;
        }
      }
      const std::uint64_t settled = FirstUnsettled(
          reinterpret_cast<const std::uint8_t*>(flat.data()), failed_at, 0, Charset::None);
      const std::string want = full.substr(0, cuts.Before(settled));
      for (std::uint64_t chunk_size : {97u, 65536u}) {
        for (int threads : {1, 3}) {
          const Listing got = List(m, Charset::None, chunk_size, threads);
          SCOPED_TRACE(::testing::Message() << "gone at " << gone << ", chunks of " << chunk_size
                                            << ", threads " << threads);
          EXPECT_EQ(got.error, ESRCH);
          EXPECT_EQ(got.text, want);
        }
      }
    }
  }
}

TEST(ProcessMemoryChunksTest, AProcessNotOursListsNothing) {
  std::mt19937_64 rng(3);
  FakeMemory m = TextMemory(10000, rng);
  AddRanges(m, 100, {5000}, {0});
  for (int error : {EACCES, EPERM}) {
    m.first_error = error;
    const Listing got = List(m, Charset::None, 65536, 1);
    EXPECT_EQ(got.text, "");
    EXPECT_EQ(got.error, error);
  }
}

}  // namespace
}  // namespace zenkar
