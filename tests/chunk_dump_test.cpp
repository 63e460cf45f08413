// The dump over chunks when something goes wrong: a stream that fails part way, and an output that
// fails, which must stop the work at once however many threads run it.
#include "dump/chunk_dump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "dump/listing_memory.h"
#include "dump/span_walk.h"
#include "input/chunks.h"
#include "reference_scan.h"
#include "scan/settled.h"
#include "tool_dump.h"

namespace zenkar {
namespace {

using testing::ListingCuts;
using testing::ScriptedReader;
using testing::StreamDump;

std::string TextLines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "line " + std::to_string(i) + " of some text";
    text += i % 7 == 0 ? std::string("\0\x01", 2) : std::string("\n");
    if (i % 5 == 0)
      text += std::string(
          "U\0T\0F\0-\0"
          "1\0"
          "6\0\0\0",
          14);
  }
  text.resize(size);
  return text;
}

// A read that fails keeps every record whose decision the bytes read before it settle, however
// the input went on: the reference's records up to the first unsettled position, which is never
// more than a decision's reach before the failure and is often the failure itself (text that
// ends in a 0). Nothing half written, and the error told.
TEST(DumpChunksTest, ReadErrorKeepsEverySettledRecord) {
  const std::string bytes = TextLines(200 * 1024);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int larger = 0;  // failures after which more is kept than the positions a full reach before
  for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
    const std::string full = reference::Dump(data, bytes.size(), charset);
    const ListingCuts cuts(full);
    for (std::size_t fail_after : {0, 1, 100, 2050, 2051, 5000, 5013, 70000, 150001}) {
      const std::uint64_t settled = FirstUnsettled(data, fail_after, 0, charset);
      const std::uint64_t reach_before =
          fail_after > kDecisionReach ? fail_after - kDecisionReach : 0;
      ASSERT_GE(settled, reach_before);
      const std::string want = full.substr(0, cuts.Before(settled));
      if (want.size() != cuts.Before(reach_before)) ++larger;
      for (std::uint64_t chunk : {1000, 65536}) {
        for (int threads : {1, 3}) {
          SCOPED_TRACE(::testing::Message()
                       << "charset " << static_cast<int>(charset) << ", failing after "
                       << fail_after << " bytes, chunks of " << chunk << ", " << threads
                       << " threads");
          ScriptedReader reader(
              bytes, [](std::size_t n) { return n / 3 + 1; }, fail_after);
          int error = 0;
          EXPECT_EQ(StreamDump(reader, charset, chunk, threads, &error), want);
          EXPECT_EQ(error, EIO);
        }
      }
    }
  }
  EXPECT_GT(larger, 10);
}

// An output whose first write fails, as a full disk or a reader that has gone away.
class FailingWriter : public RecordWriter {
 public:
  int writes = 0;

 protected:
  bool WriteOut(const char*, std::size_t) override {
    ++writes;
    return false;
  }
};

// Counts the chunks taken from a source.
class CountingChunks : public ChunkSource {
 public:
  explicit CountingChunks(ChunkSource& source) : source_(source) {}
  Chunk Next() override {
    ++taken;
    return source_.Next();
  }
  void Release(const Chunk& chunk) override { source_.Release(chunk); }
  int MaxHeld() const override { return source_.MaxHeld(); }
  int taken = 0;

 private:
  ChunkSource& source_;
};

// Once a write has failed nothing more can be written, so no more of the input is read or walked:
// an endless input would otherwise never end.
TEST(DumpChunksTest, FailedWriteStopsTheWork) {
  const std::string bytes = TextLines(16 << 20);
  constexpr std::uint64_t kChunk = 64 * 1024;  // 256 chunks
  for (int threads : {1, 4}) {
    for (bool stream : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << threads << " threads, " << (stream ? "stream" : "mapped"));
      MappedChunks mapped(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                          nullptr, kChunk);
      ScriptedReader reader(bytes, [](std::size_t n) { return n; });
      StreamChunks streamed(reader, kChunk, 2 * threads, DecisionRuleFor(Charset::None));
      CountingChunks chunks(stream ? static_cast<ChunkSource&>(streamed) : mapped);
      DumpOptions options;
      options.threads = threads;
      const FaultGuard no_guard(nullptr, 0);
      FailingWriter out;
      DumpChunks(chunks, Charset::None, options, no_guard, out);
      EXPECT_TRUE(out.failed());
      EXPECT_EQ(out.writes, 1);
      // The chunks in flight when the write failed, and no more.
      EXPECT_LE(chunks.taken, 2 * threads + 2);
    }
  }
}

// Memory the system refuses to the listings: none for two of them leaves the walk to the
// calling thread alone, which needs none of its own; a listing refused more as it grows is
// dropped, and its chunk walked again there. Either way the listing is the one walk's. The
// chunks say they hold a few positions, so that each listing's first room is small and every
// dense chunk outgrows it.
TEST(DumpChunksTest, ListingsRefusedMemoryListTheSame) {
  std::string bytes;
  for (int i = 0; bytes.size() < (std::size_t{4} << 20); ++i) {
    bytes += i % 97 == 0 ? "line " + std::to_string(i) + "\n" : std::string("abc\0", 4);
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::string full = reference::Dump(data, bytes.size(), Charset::Win1251);
  constexpr std::uint64_t kChunk = 64 * 1024;
  for (const int granted : {0, 1, 2, 3, 8}) {
    SCOPED_TRACE(::testing::Message() << granted << " listings' memory granted");
    MappedChunks chunks(data, bytes.size(), nullptr, kChunk);
    DumpOptions options;
    options.threads = 4;
    options.chunks_in_flight = 8;
    options.chunk_size = 1;
    const FaultGuard no_guard(nullptr, 0);
    StringRecordWriter out;
    RefuseListingMemoryAfter(granted);
    const DumpEnd end = DumpChunks(chunks, Charset::Win1251, options, no_guard, out);
    RefuseListingMemoryAfter(-1);
    EXPECT_FALSE(end.faulted);
    EXPECT_EQ(out.text(), full);
  }
}

}  // namespace
}  // namespace zenkar
