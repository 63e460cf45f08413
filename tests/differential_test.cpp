// The tool's scanner against the plain reference, on thousands of seeded random buffers shaped to
// hold long runs, UTF-16 text, Cyrillic, zero-heavy stretches and odd tails: every way of walking
// this processor has, with and without holes, over data that ends right before an unreadable page;
// the walk split into chunks on several threads; the data read as a stream in pieces; mapped a
// window at a time, as a file too large to map; and as the tool lists a file or a stream on
// several threads, through its own inputs and the chores of each chunk released.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dump/input_dump.h"
#include "dump/span_walk.h"
#include "guarded_buffer.h"
#include "input/input.h"
#include "native_names.h"
#include "random_buffers.h"
#include "reference_scan.h"
#include "scan/range_walk.h"
#include "temp_files.h"
#include "tool_dump.h"

namespace zenkar {
namespace {

using testing::BoundedDump;
using testing::ChunkedDump;
using testing::ListingCuts;
using testing::ScriptedReader;
using testing::StreamDump;
using testing::ToolDump;
using testing::Walked;

using testing::RandomBuffer;
using testing::ZeroHoles;

// 3000 buffers; fewer where ZENKAR_RANDOM_BUFFERS says so: an emulated processor (qemu) walks
// them some fifty times slower, and the scripts that test such a build take a share of them.
int RandomBufferCount() {
  const char* n = std::getenv("ZENKAR_RANDOM_BUFFERS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 3000;
}

// Which buffers: ZENKAR_RANDOM_SEED, when set, draws others, so that a script can spread them over
// several runs (under qemu-user every thread a process starts keeps its memory to the process's
// end, and the buffers of one run start tens of thousands).
std::uint64_t RandomBufferSeed() {
  const char* seed = std::getenv("ZENKAR_RANDOM_SEED");
  return 20261213 + (seed != nullptr ? std::strtoull(seed, nullptr, 10) : 0);
}

// The walks this processor has, the plain one first.
std::vector<WalkKind> WalksHere() {
  std::vector<WalkKind> kinds;
  for (WalkKind kind : kWalkKinds) {
    if (CanWalk(kind)) kinds.push_back(kind);
  }
  return kinds;
}

// The listing of one walk over the data, whose first byte is at input offset `origin`.
std::string WalkedFrom(WalkKind kind, const std::uint8_t* data, std::uint64_t size, Charset charset,
                       std::uint64_t origin) {
  ScanState state;
  state.data = data;
  state.size = size;
  state.charset = charset;
  state.origin = origin;
  StringRecordWriter out;
  EXPECT_GE(WalkRange(kind, state, size, out), size);
  return out.text();
}

// Every walk this processor has over `bytes`, the data ending right before an unreadable page,
// prints what the reference prints, in every mode; `what` names the case in a failure.
void ExpectEveryWalkAsTheReference(const std::string& bytes, const std::string& what) {
  const testing::GuardedBuffer guarded(bytes);
  ASSERT_TRUE(guarded.ok());
  for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
    const std::string expected = reference::Dump(guarded.data(), bytes.size(), charset);
    for (WalkKind kind : WalksHere()) {
      ASSERT_EQ(Walked(kind, guarded.data(), bytes.size(), charset), expected)
          << WalkKindName(kind) << " walk, " << what << ", charset " << static_cast<int>(charset);
    }
  }
}

TEST(DifferentialTest, RandomBuffersMatchTheReference) {
  std::mt19937_64 rng(RandomBufferSeed());
  const std::vector<WalkKind> kinds = WalksHere();
  std::string names;
  for (WalkKind kind : kinds) names += std::string(" ") + WalkKindName(kind);
  std::printf("walks compared with the reference:%s\n", names.c_str());
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int with_holes = 0;
  const int buffers = RandomBufferCount();
  for (int i = 0; i < buffers; ++i) {
    const std::string bytes = RandomBuffer(rng);
    const testing::GuardedBuffer guarded(bytes);
    ASSERT_TRUE(guarded.ok());
    const ZeroHoles holes(bytes, rng);
    with_holes += holes.empty() ? 0 : 1;
    for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
      SCOPED_TRACE(::testing::Message() << "buffer " << i << ", " << bytes.size()
                                        << " bytes, charset " << static_cast<int>(charset));
      const std::string expected = reference::Dump(guarded.data(), bytes.size(), charset);
      ASSERT_EQ(ToolDump(bytes, charset), expected);
      for (WalkKind kind : kinds) {
        ASSERT_EQ(Walked(kind, guarded.data(), bytes.size(), charset), expected)
            << WalkKindName(kind) << " walk";
      }
      ASSERT_EQ(ToolDump(guarded.data(), bytes.size(), charset, &holes), expected) << "with holes";

      // Split into chunks of tens of bytes up to a few KiB, walked on 1 to 8 threads, holes and
      // all; and read as a stream in pieces of 1 byte up to several KiB.
      const int threads = 1 + pick(8);
      const std::uint64_t chunk = pick(4) == 0 ? 1 + pick(64) : 1 + pick(4096);
      ASSERT_EQ(ChunkedDump(guarded.data(), bytes.size(), charset, chunk, threads, &holes),
                expected)
          << "chunks of " << chunk << " on " << threads << " threads";
      const std::size_t most = pick(3) == 0 ? 1 + pick(16) : 1 + pick(8192);
      ScriptedReader reader(bytes, [&](std::size_t) { return 1 + pick(static_cast<int>(most)); });
      ASSERT_EQ(StreamDump(reader, charset, chunk, threads), expected)
          << "stream, chunks of " << chunk << " on " << threads << " threads, reads up to " << most;
      // Mapped a window at a time, as a file too large to map, holes and all; windows from a
      // byte boundary, or from a page boundary before their first position.
      const std::uint64_t alignment = pick(2) == 0 ? 1 : 4096;
      ASSERT_EQ(
          BoundedDump(guarded.data(), bytes.size(), charset, chunk, threads, alignment, &holes),
          expected)
          << "windows of " << chunk << " aligned to " << alignment << " on " << threads
          << " threads";
    }
  }
  EXPECT_GT(with_holes, buffers / 3);
}

// Runs of every length from 1 to 2,100 bytes, and of as many UTF-16 units, each at places that
// move with the length against the registers (16 to 64 bytes) and the blocks (128 bytes) of the
// walks, ended by each kind of byte that ends a run: every walk prints what the reference prints,
// in every mode, the data ending right before an unreadable page. The 8-bit runs of the second
// kind hold a control byte (in the Windows-1251 class, printed as '.'; elsewhere it cuts the run)
// at the lane that the length gives, so that over the lengths one falls at every lane of every
// register, in the walks and in the printers' copies.
TEST(DifferentialTest, RunsOfEveryLengthAroundEveryWidth) {
  const char enders[] = {'\0', '\x09', '\x7F', '\x80', '\x0A', '\x01'};
  for (int length = 1; length <= 2100; ++length) {
    std::string bytes;
    for (int place = 0; place < 3; ++place) {
      // Bytes that start no run in any mode, as many as place this run at another offset.
      const int lead = (length * 7 + place * 45) % 128;
      for (int i = 0; i < lead; ++i) bytes += "\x00\x01\x7F"[i % 3];
      for (int i = 0; i < length; ++i) {
        switch (place) {
          case 0:  // printable ASCII
            bytes += static_cast<char>(0x20 + (i * 31 + length) % 95);
            break;
          case 1:  // ASCII and Windows-1251 letters, a control byte at every 64th lane
            bytes += i % 64 == length % 64 ? static_cast<char>(0x10 + i % 16)
                     : i % 5 == 0          ? static_cast<char>(0xC0 + i % 64)
                                           : static_cast<char>(0x41 + i % 26);
            break;
          default:  // UTF-16, a Cyrillic letter as its last unit
            bytes += static_cast<char>(0x20 + (i * 13) % 95);
            bytes += i == length - 1 && length % 2 == 0 ? '\x04' : '\0';
            break;
        }
      }
      bytes += enders[(length + place) % 6];
    }
    ASSERT_NO_FATAL_FAILURE(
        ExpectEveryWalkAsTheReference(bytes, "runs of " + std::to_string(length)));
  }
}

// An 8-bit run that starts near the end of the walk's first block (128 bytes) and ends in the 64
// bytes after it, at their last byte, or past them, with the data ending right after the run or
// a few bytes to a block later: the walks that take the end of such a run from the bytes after
// the block, and read on only past them or near the data's end, print what the reference prints.
// Lines of text, the data ending at every size around one and two kilobytes: where a walk takes
// the text a kilobyte at a time, it reads past each kilobyte too, and never past the data.
TEST(DifferentialTest, TextThatEndsAtEverySize) {
  std::string text;
  while (text.size() < 2300) text += "line " + std::to_string(text.size() * 7919) + " of text\n";
  for (std::size_t size = 1000; size <= 2300; ++size) {
    ASSERT_NO_FATAL_FAILURE(
        ExpectEveryWalkAsTheReference(text.substr(0, size), std::to_string(size) + " bytes"));
  }
}

TEST(DifferentialTest, RunsThatLeaveTheirBlock) {
  const std::vector<WalkKind> kinds = WalksHere();
  for (int lead : {0, 60, 100, 121, 124, 127}) {
    for (int length = 3; length <= 200; ++length) {
      for (int tail : {0, 1, 2, 63, 64, 65, 130}) {
        // Bytes that start no run, the run, and `tail` more of them (none: the data ends there).
        std::string bytes(static_cast<std::size_t>(lead), '\x01');
        for (int i = 0; i < length; ++i) bytes += static_cast<char>(0x21 + (i * 7) % 94);
        bytes += std::string(static_cast<std::size_t>(tail), '\x01');
        const testing::GuardedBuffer guarded(bytes);
        ASSERT_TRUE(guarded.ok());
        const std::string expected = reference::Dump(guarded.data(), bytes.size(), Charset::None);
        for (WalkKind kind : kinds) {
          ASSERT_EQ(Walked(kind, guarded.data(), bytes.size(), Charset::None), expected)
              << WalkKindName(kind) << " walk, " << lead << " bytes, a run of " << length
              << ", then " << tail;
        }
      }
    }
  }
}

// A walk told to stop at `end`, short of the data's end (as a chunk's walk is), prints the
// records of the reference that start before `end`, whole, and no other; and the position it
// returns, at or past `end`, passes over no start of the reference's. The buffers hold lines of
// text between the random ones, so that the walks that take many blocks at once meet the end
// inside them; the ends fall at every few bytes of the first stretch and at random after it.
TEST(DifferentialTest, WalksStopAtTheirEnd) {
  std::mt19937_64 rng(2512);
  const std::vector<WalkKind> kinds = WalksHere();
  for (int i = 0; i < 12; ++i) {
    std::string bytes;
    for (int line = 0; bytes.size() < 20000; ++line) {
      bytes += line % 40 == 39
                   ? RandomBuffer(rng)
                   : "line " + std::to_string(rng() % 100000) + " of text, and some more words\n";
    }
    std::vector<std::uint64_t> ends;
    for (std::uint64_t end = 1; end < 3000; end += 7) ends.push_back(end);
    for (int k = 0; k < 100; ++k) ends.push_back(rng() % bytes.size());
    const testing::GuardedBuffer guarded(bytes);
    ASSERT_TRUE(guarded.ok());
    for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
      const std::string expected = reference::Dump(guarded.data(), bytes.size(), charset);
      const ListingCuts cuts(expected);
      for (WalkKind kind : kinds) {
        for (std::uint64_t end : ends) {
          SCOPED_TRACE(::testing::Message()
                       << WalkKindName(kind) << " walk, buffer " << i << ", charset "
                       << static_cast<int>(charset) << ", end " << end);
          ScanState state;
          state.data = guarded.data();
          state.size = bytes.size();
          state.charset = charset;
          StringRecordWriter out;
          const std::uint64_t stop = WalkRange(kind, state, end, out);
          ASSERT_EQ(out.text(), expected.substr(0, cuts.Before(end)));
          ASSERT_GE(stop, end);
          ASSERT_EQ(cuts.Before(stop), cuts.Before(end));
        }
      }
    }
  }
}

// UTF-16 units whose low byte lies between 0x96 and 0xBB, the signs among them or not, among
// ASCII units and 8-bit text, repeated over many blocks and shifted against them: a walk may test
// such blocks twice, first with comparisons that take those bytes as one range, then with the
// classes themselves, and must print what the reference prints either way.
TEST(DifferentialTest, LowBytesAroundTheSigns) {
  const std::string patterns[] = {
      std::string("\x41\x00\x98\x00", 4),                  // no run at all
      std::string("\x98\x00\x41\x00\x42\x00\x43\x00", 8),  // a run after each 0x98
      std::string("\x41\x00\xA9\x00\x42\x00", 6),          // runs through a sign
      std::string("\x97\x00\x98\x00\x99\x00\x41\x00\x42\x00", 10),
      std::string("\x41\x00\xBB\x00\xBC\x00\x95\x00\x96\x00\x43\x00", 12),
      std::string("Text\x98\x00\x41\x00\x42\x00\x43\x00 more text\n", 23),
  };
  for (const std::string& pattern : patterns) {
    for (int lead = 0; lead < 8; ++lead) {
      std::string bytes(static_cast<std::size_t>(lead), 'x');
      while (bytes.size() < 3000) bytes += pattern;
      ASSERT_NO_FATAL_FAILURE(
          ExpectEveryWalkAsTheReference(bytes, "a pattern of " + std::to_string(pattern.size()) +
                                                   " bytes after " + std::to_string(lead)));
    }
  }
}

// Offsets of 4 GiB and more, printed with 9 to 16 digits: every walk gives the data's first byte
// the input offset it is told, and its records the digits the reference prints, also where the
// offsets of one buffer's records pass from one count of digits to the next.
TEST(DifferentialTest, OffsetsPastFourGiB) {
  std::mt19937_64 rng(4096);
  const std::vector<WalkKind> kinds = WalksHere();
  std::vector<std::uint64_t> origins = {0xFFFFFFFFu - 2000, 0xFFFFFFFFFFFF0000u};
  for (int digits = 9; digits <= 16; ++digits) {
    // 2,000 bytes before the first offset with `digits` digits.
    origins.push_back((std::uint64_t{1} << (4 * (digits - 1))) - 2000);
  }
  for (int i = 0; i < 40; ++i) {
    const std::string bytes = RandomBuffer(rng);
    const testing::GuardedBuffer guarded(bytes);
    ASSERT_TRUE(guarded.ok());
    for (std::uint64_t origin : origins) {
      for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
        const std::string expected = reference::Dump(guarded.data(), bytes.size(), charset, origin);
        for (WalkKind kind : kinds) {
          ASSERT_EQ(WalkedFrom(kind, guarded.data(), bytes.size(), charset, origin), expected)
              << WalkKindName(kind) << " walk, buffer " << i << ", origin " << origin
              << ", charset " << static_cast<int>(charset);
        }
      }
    }
  }
}

// With chunks of one position and reads of one byte, a chunk boundary, a window's and a read
// boundary fall at every position of the data: inside runs of both kinds, on their limits, at the
// very end.
TEST(DifferentialTest, BoundaryAtEveryPosition) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 40; ++i) {
    std::string bytes = RandomBuffer(rng);
    bytes.resize(std::min<std::size_t>(bytes.size(), 2500));
    const ZeroHoles holes(bytes, rng);
    for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
      SCOPED_TRACE(::testing::Message() << "buffer " << i << ", " << bytes.size()
                                        << " bytes, charset " << static_cast<int>(charset));
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      const std::string expected = reference::Dump(data, bytes.size(), charset);
      for (int threads : {1, 3}) {
        ScriptedReader reader(bytes, [](std::size_t) { return std::size_t{1}; });
        ASSERT_EQ(StreamDump(reader, charset, 1, threads), expected) << threads << " threads";
        ASSERT_EQ(ChunkedDump(data, bytes.size(), charset, 1, threads, &holes), expected)
            << threads << " threads";
        ASSERT_EQ(BoundedDump(data, bytes.size(), charset, 1, threads, 64, &holes), expected)
            << "windows, " << threads << " threads";
      }
    }
  }
}

// Whether bytes[0, n) end in two zeros: then no decision before them can change, whatever
// follows (every scan stops on a 0, and a UTF-16 run's last high byte is there), so every record
// that starts before n must be out before the tool waits for more.
bool SettledWhole(const std::string& bytes, std::size_t n) {
  return n >= 2 && bytes[n - 1] == '\0' && bytes[n - 2] == '\0';
}

// The listing of a stream whose writer pauses after `n` bytes wherever waits[n] says, read in
// pieces of `piece` bytes. Each time the tool waits for the writer, what it has pushed out must
// hold every record that the bytes read by then settle for certain; `settled_waits` counts the
// times that was checked.
std::string WaitingStreamDump(const std::string& bytes, const std::vector<bool>& waits,
                              const std::function<std::size_t(std::size_t)>& piece, Charset charset,
                              std::uint64_t chunk, int threads, int& settled_waits) {
  const ListingCuts cuts(
      reference::Dump(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), charset));
  ScriptedReader reader(bytes, piece, std::string::npos, [&](std::size_t n) { return waits[n]; });
  testing::PushedSoFar pushed;
  reader.waited = [&](std::size_t n) {
    if (!SettledWhole(bytes, n)) return;
    ++settled_waits;
    EXPECT_EQ(pushed.WaitFor(cuts.Before(n)).size(), cuts.Before(n))
        << "waiting after " << n << " bytes";
  };
  return StreamDump(reader, charset, chunk, threads, nullptr,
                    [&](const std::string& so_far) { pushed.Pushed(so_far); });
}

// A stream whose reads come short and whose writer pauses at random points: inside runs of both
// kinds, inside UTF-16 units, within a decision's reach of the last byte read. The listing stays
// the reference's, on one thread and on several, and nothing that the bytes read settle is held
// back while the tool waits.
TEST(DifferentialTest, StreamsThatWaitMatchTheReference) {
  std::mt19937_64 rng(18);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int settled_waits = 0;
  for (int i = 0; i < 500; ++i) {
    const std::string bytes = RandomBuffer(rng);
    std::vector<bool> waits(bytes.size() + 1);
    const int wait_one_in = 1 + pick(64);
    for (std::size_t n = 0; n < waits.size(); ++n) waits[n] = pick(wait_one_in) == 0;
    for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
      const std::string expected = reference::Dump(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), charset);
      const int threads = i % 2 == 0 ? 1 : 2 + pick(7);
      const std::uint64_t chunk = pick(4) == 0 ? 1 + pick(64) : 1 + pick(8192);
      const std::size_t most = pick(3) == 0 ? 1 + pick(16) : 1 + pick(4096);
      SCOPED_TRACE(::testing::Message()
                   << "buffer " << i << ", " << bytes.size() << " bytes, charset "
                   << static_cast<int>(charset) << ", chunks of " << chunk << " on " << threads
                   << " threads, reads up to " << most << ", a pause in " << wait_one_in);
      ASSERT_EQ(WaitingStreamDump(
                    bytes, waits, [&](std::size_t) { return 1 + pick(static_cast<int>(most)); },
                    charset, chunk, threads, settled_waits),
                expected);
    }
  }
  EXPECT_GT(settled_waits, 1000);
}

// A pause after every byte, so that a chunk the tool walks while it waits ends at every position
// the settled decisions allow: inside runs, at their caps, inside units, at every distance from
// the last byte read.
TEST(DifferentialTest, WaitAfterEveryByte) {
  std::mt19937_64 rng(1818);
  int settled_waits = 0;
  for (int i = 0; i < 16; ++i) {
    std::string bytes = RandomBuffer(rng);
    bytes.resize(std::min<std::size_t>(bytes.size(), 3000));
    const std::vector<bool> waits(bytes.size() + 1, true);
    for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
      const std::string expected = reference::Dump(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), charset);
      for (int threads : {1, 3}) {
        SCOPED_TRACE(::testing::Message()
                     << "buffer " << i << ", " << bytes.size() << " bytes, charset "
                     << static_cast<int>(charset) << ", " << threads << " threads");
        ASSERT_EQ(WaitingStreamDump(
                      bytes, waits, [](std::size_t) { return std::size_t{1}; }, charset, 4096,
                      threads, settled_waits),
                  expected);
      }
    }
  }
  EXPECT_GT(settled_waits, 1000);
}

// Text that keeps a chunk's own walk out of step with the one-thread walk: one byte, then a long
// stretch of runs at the 1024-byte (or 1025-unit) limit, which a chunk's walk, starting at a
// round offset, cuts into pieces of its own. The splice walks such chunks again, gives up trying
// to meet after many runs and walks the next chunks without the pool for a while: still exact.
// The third input has such stretches between stretches of lines, so the pool comes back.
TEST(DifferentialTest, WalksThatNeverMeet) {
  std::string ansi = "\x01";
  std::string utf16 = "\x01";
  std::string mixed;
  for (int i = 0; ansi.size() < 1500 * 1024; ++i) ansi += static_cast<char>('a' + i % 26);
  for (int i = 0; utf16.size() < 1500 * 1024; ++i) {
    utf16 += std::string{static_cast<char>('a' + i % 26), '\0'};
  }
  for (int part = 0; mixed.size() < 3000 * 1024; ++part) {
    mixed += part % 2 == 0 ? ansi.substr(0, 300 * 1024 + part) : "";
    for (int i = 0; part % 2 == 1 && i < 20000; ++i) mixed += "line " + std::to_string(i) + "\n";
  }
  for (const std::string* bytes : {&ansi, &utf16, &mixed}) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    const std::string expected = reference::Dump(data, bytes->size(), Charset::None);
    ASSERT_GT(expected.size(), bytes->size() / 2);
    for (std::uint64_t chunk : {1000, 4096, 65536, 200000}) {
      for (int threads : {2, 4}) {
        SCOPED_TRACE(::testing::Message()
                     << (bytes == &ansi    ? "8-bit"
                         : bytes == &utf16 ? "UTF-16"
                                           : "mixed")
                     << ", chunks of " << chunk << ", " << threads << " threads");
        EXPECT_EQ(ChunkedDump(data, bytes->size(), Charset::None, chunk, threads), expected);
        ScriptedReader reader(*bytes, [](std::size_t n) { return n; });
        EXPECT_EQ(StreamDump(reader, Charset::None, chunk, threads), expected);
      }
    }
  }
}

// Whether `got` is the listing `want`, told briefly: listings of megabytes printed whole would
// drown the log.
::testing::AssertionResult SameListing(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const std::size_t at = testing::PartingAt(got, want);
  return ::testing::AssertionFailure()
         << got.size() << " bytes listed, not " << want.size() << "; they part at byte " << at
         << ", in\n  " << testing::LineAround(got, at) << "\nwhere the reference has\n  "
         << testing::LineAround(want, at);
}

using ShippedPathTest = testing::TempFilesTest;

// The path the tool ships, on several threads: an input as the tool opens it, its chunks as its
// ChunksFor gives them, walked with the chores done as each comes back (walked pages dropped,
// progress told), by DumpInput. Random buffers end to end, past the size from which a mapped file
// is walked on several threads, mapped and read as a stream in pieces, on 2 and 7 threads, in two
// charsets: the reference's listing, and the progress told at the input's end. The tool's own
// chunks, a few per thread: the splits at every size are the tests above. The reference over the
// whole file takes most of the time, so each charset is listed once by it.
TEST_F(ShippedPathTest, RandomBuffersOnThreadsMatchTheReference) {
  std::mt19937_64 rng(6);
  std::string bytes;
  while (bytes.size() < kParallelFrom + kParallelFrom / 8) bytes += RandomBuffer(rng);
  const std::string path = Write(".bin", bytes);
  auto mapped = [&] { return OpenInput(testing::NativeName(path).c_str()).input; };
  auto streamed = [&] {
    return MakeStreamInput(
        std::make_unique<ScriptedReader>(bytes, [](std::size_t n) { return n / 3 + 1; }));
  };
  const struct {
    const char* name;
    std::function<std::unique_ptr<Input>()> open;
    int threads;
    Charset charset;
  } cases[] = {
      {"mapped", mapped, 2, Charset::None},
      {"streamed", streamed, 2, Charset::Win1251},
      {"mapped", mapped, 7, Charset::Win1251},
      {"streamed", streamed, 7, Charset::None},
  };
  std::string expected[3];  // by charset, once it is needed
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ", " << c.threads << " threads, charset "
                                      << static_cast<int>(c.charset));
    std::string& want = expected[static_cast<int>(c.charset)];
    if (want.empty()) {
      want = reference::Dump(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                             c.charset);
    }
    const std::unique_ptr<Input> input = c.open();
    ASSERT_TRUE(input);
    std::atomic<std::uint64_t> done{0};
    StringRecordWriter out;
    const DumpEnd end = DumpInput(*input, c.charset, c.threads, out, &done);
    EXPECT_FALSE(end.faulted);
    EXPECT_EQ(end.read_error, 0);
    EXPECT_TRUE(SameListing(out.text(), want));
    EXPECT_EQ(done.load(), bytes.size());
  }
}

}  // namespace
}  // namespace zenkar
