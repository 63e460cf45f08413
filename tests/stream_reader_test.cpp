// Readers of streams against doubles and real pipes: every byte handed on once and in order,
// whatever amounts each side moves, and the listing the same as that of the same bytes as a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dump/input_dump.h"
#include "input/input.h"
#include "input/read_ahead.h"
#include "input/sector_reader.h"
#include "test_bytes.h"
#include "tool_dump.h"

#ifdef _WIN32
#include <windows.h>

#include "input/handle_reader_win32.h"
#include "input/open_win32.h"
#endif

namespace zenkar {
namespace {

// Text of both kinds, with runs across the chunk edges of the tool's stream reads.
std::string MixedBytes(std::size_t size) {
  std::string bytes;
  for (int i = 0; bytes.size() < size; ++i) {
    bytes += "record " + std::to_string(i) + std::string(i % 3, '\x01');
    if (i % 4 == 0) {
      for (char c : "wide " + std::to_string(i)) bytes += {c, '\0'};
    }
    if (i % 997 == 0) bytes += std::string(1030, 'x') + std::string(2, '\0');
  }
  bytes.resize(size);
  return bytes;
}

std::string ListStream(std::unique_ptr<ByteReader> reader, int threads) {
  const std::unique_ptr<Input> input = MakeStreamInput(std::move(reader));
  StringRecordWriter out;
  const DumpEnd end = DumpInput(*input, Charset::Win1251, threads, out);
  EXPECT_EQ(end.read_error, 0);
  return out.text();
}

// A device that takes only requests of its block size into memory aligned to its sector, and
// gives odd amounts back: one sector, several, all, and at its end whatever is left.
class SectorDevice : public ByteReader {
 public:
  static constexpr std::size_t kSector = 512;
  SectorDevice(const std::string& bytes, std::size_t block) : bytes_(bytes), block_(block) {}

  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
    EXPECT_EQ(n, block_);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buf) % kSector, 0u);
    EXPECT_EQ(at_ % kSector, 0u) << "a read off a sector boundary";
    static constexpr std::size_t kSectors[] = {1, 3, 0, 2, 7};  // 0: as many as asked
    std::size_t give = kSectors[calls_++ % 5] * kSector;
    if (give == 0 || give > n) give = n;
    if (give > bytes_.size() - at_) give = bytes_.size() - at_;
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + give), buf);
    at_ += give;
    return {give, 0};
  }

 private:
  const std::string bytes_;
  std::size_t block_;
  std::size_t at_ = 0;
  int calls_ = 0;
};

struct AlignedBuffer {
  explicit AlignedBuffer(std::size_t size) : storage(size + 4096) {
    const auto p = reinterpret_cast<std::uintptr_t>(storage.data());
    data = storage.data() + (4096 - p % 4096) % 4096;
  }
  std::vector<std::uint8_t> storage;
  std::uint8_t* data;
};

TEST(SectorReaderTest, HandsOnEveryByteOnceWhateverTheAmounts) {
  constexpr std::size_t kBlock = 8 * SectorDevice::kSector;
  // Whole sectors, and a device whose last sector is cut short.
  for (const std::size_t size : {std::size_t{40} * SectorDevice::kSector, std::size_t{20000}}) {
    SCOPED_TRACE(size);
    const std::string bytes = MixedBytes(size);
    AlignedBuffer buffer(kBlock);
    SectorReader reader(std::make_unique<SectorDevice>(bytes, kBlock), buffer.data, kBlock,
                        SectorDevice::kSector, nullptr);
    std::string got;
    const std::size_t asks[] = {1, 7, 511, 4097, 513, 65539};
    for (int i = 0;; ++i) {
      std::string piece(asks[i % 6], '\0');
      const ReadResult r = reader.Read(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size());
      ASSERT_EQ(r.error, 0);
      if (r.bytes == 0) break;
      ASSERT_LE(r.bytes, piece.size());
      got.append(piece, 0, r.bytes);
    }
    EXPECT_EQ(got, bytes);
  }
}

TEST(SectorReaderTest, ListsWhatTheBytesList) {
  constexpr std::size_t kBlock = 64 * SectorDevice::kSector;
  const std::string bytes = MixedBytes((3 << 20) + 1234);
  AlignedBuffer buffer(kBlock);
  for (int threads : {1, 3}) {
    EXPECT_EQ(ListStream(std::make_unique<SectorReader>(
                             std::make_unique<SectorDevice>(bytes, kBlock), buffer.data, kBlock,
                             SectorDevice::kSector, nullptr),
                         threads),
              testing::ToolDump(bytes, Charset::Win1251))
        << threads << " threads";
  }
}

// A pipe whose writer is the test: a read waits for bytes or the end, and WouldWait says
// whether it would.
class TestPipe : public ByteReader {
 public:
  void Give(const std::string& bytes, bool then_close = false) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pending_ += bytes;
      closed_ = then_close;
    }
    changed_.notify_all();
  }
  void Close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !pending_.empty() || closed_; });
    const std::size_t take = std::min(n, pending_.size());
    std::memcpy(buf, pending_.data(), take);
    pending_.erase(0, take);
    return {take, 0};
  }
  bool WouldWait() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return pending_.empty() && !closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool closed_ = false;
};

Chunk Take(ChunkSource& chunks, ChunkKind kind, std::uint64_t begin, std::uint64_t end) {
  const Chunk chunk = chunks.Next();
  EXPECT_EQ(chunk.kind, kind);
  EXPECT_EQ(chunk.begin, begin);
  EXPECT_EQ(chunk.end, end);
  return chunk;
}

// The ring gives its buffers up only once the input has ended and no chunk with bytes is held:
// the reading thread frees them while the caller may still walk the last chunks.
TEST(ChunkRingTest, GivesUpItsBuffersOnlyOnceEndedWithNoneHeld) {
  ChunkRing ring(4096, 3, DecisionRuleFor(Charset::None));
  std::memset(ring.OpenNext().data, 'x', 4096 + kDecisionReach);
  const Chunk full = ring.Hand(ChunkKind::Positions, 4096 + kDecisionReach, 4096);
  ring.Release(full);
  EXPECT_TRUE(ring.TakeBuffers().empty());  // not ended
  const ChunkRing::Open last = ring.OpenNext();
  const Chunk end = ring.Finish(last.have + 10);
  EXPECT_TRUE(ring.TakeBuffers().empty());  // ended, its last chunk held
  ring.Release(end);
  std::size_t given = 0;
  for (const auto& buffer : ring.TakeBuffers()) given += buffer != nullptr;
  EXPECT_EQ(given, 1u);  // the one buffer made, taken again for the last chunk
  EXPECT_EQ(ring.End().kind, ChunkKind::End);
}

// The chunks read ahead from a pipe that the test feeds: where it pauses with nothing filled, the
// settled part of what has come while no other chunk is held, else not yet; the rest begins the
// next chunk; a full chunk as it fills; then the end. And chunks left while the thread waits on
// a source that never ends go at once.
TEST(ReadAheadTest, WaitsExactlyWhereTheSourceWaitsWithNothingFilled) {
  TestPipe pipe;
  const DecisionRule rule = DecisionRuleFor(Charset::None);
  {
    const std::unique_ptr<ChunkSource> chunks =
        ReadAhead(std::make_unique<testing::LentReader>(pipe), 4096, 2, rule);
    // "cd" may go on as text: it begins the next chunk.
    pipe.Give(std::string("ab\0\0cd", 6));
    const Chunk first = Take(*chunks, ChunkKind::WaitsAfter, 0, 4);
    pipe.Give(std::string("ef\0\0", 4));
    chunks->Release(first);
    const Chunk second = Take(*chunks, ChunkKind::WaitsAfter, 4, 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.data), 6),
              std::string("cdef\0\0", 6));
    // Held, and the pipe still: not yet.
    Take(*chunks, ChunkKind::NotYet, 0, 0);
    chunks->Release(second);
    // A chunk and its look-ahead in one go: handed over full, the rest at the end.
    const std::string text(4096 + kDecisionReach + 100, 'x');
    pipe.Give(text, true);
    chunks->Release(Take(*chunks, ChunkKind::Positions, 10, 10 + 4096));
    chunks->Release(Take(*chunks, ChunkKind::Positions, 10 + 4096, 10 + text.size()));
    EXPECT_EQ(chunks->Next().kind, ChunkKind::End);
  }
  // Never closed, and never freed: it lives as long as the thread that is left reading it.
  TestPipe* const endless = new TestPipe;
  const std::unique_ptr<ChunkSource> chunks =
      ReadAhead(std::make_unique<testing::LentReader>(*endless), 4096, 2, rule);
  endless->Give("abc");
  chunks->Release(Take(*chunks, ChunkKind::WaitsAfter, 0, 0));
}

// A stream read ahead through the tool's own path, on one thread to eight, whose writer pauses
// every few blocks: the listing is the one of the same bytes as a file.
TEST(ReadAheadTest, ListsWhatTheBytesListOnAnyThreads) {
  const std::string bytes = MixedBytes((3 << 20) + 1234);
  const std::string want = testing::ToolDump(bytes, Charset::Win1251);
  for (int threads = 1; threads <= 8; ++threads) {
    auto reader = std::make_unique<testing::ScriptedReader>(
        bytes, [](std::size_t n) { return n / 3 + 1; }, std::string::npos,
        [](std::size_t at) { return at % 100000 < 1000; });
    EXPECT_EQ(ListStream(std::move(reader), threads), want) << threads << " threads";
  }
}

#ifdef _WIN32
// A named pipe served by a thread of the test, which writes in pieces of many sizes: the tool
// reads it as a stream and lists what the same bytes list as a file.
TEST(NamedPipeTest, ListsWhatTheSameBytesListAsAFile) {
  const std::string bytes = MixedBytes((3 << 20) + 777);
  const std::wstring name = L"\\\\.\\pipe\\zenkar_test_" + std::to_wstring(GetCurrentProcessId());
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    std::thread writer([&] {
      const BOOL connected = ConnectNamedPipe(server, nullptr);
      EXPECT_TRUE(connected || GetLastError() == ERROR_PIPE_CONNECTED);
      const std::size_t pieces[] = {1, 4095, 7, 65536, 100000, 3, 1 << 20};
      for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
        const DWORD n = static_cast<DWORD>(std::min(pieces[i % 7], bytes.size() - at));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(server, bytes.data() + at, n, &written, nullptr)) << GetLastError();
        at += written;
      }
      FlushFileBuffers(server);
      DisconnectNamedPipe(server);
      CloseHandle(server);
    });
    OpenedInput opened = OpenInput(name.c_str());
    ASSERT_TRUE(opened.input) << opened.error;
    EXPECT_FALSE(opened.input->KnownSize().has_value());
    StringRecordWriter out;
    const DumpEnd end = DumpInput(*opened.input, Charset::Win1251, threads, out);
    writer.join();
    EXPECT_EQ(end.read_error, 0);
    EXPECT_EQ(out.text(), testing::ToolDump(bytes, Charset::Win1251));
  }
}

// A pipe says whether a read would wait: not while bytes wait in it, nor once its writer has gone.
TEST(NamedPipeTest, WouldWaitOnlyWhileNothingWaitsAndTheWriterStays) {
  const std::wstring name = L"\\\\.\\pipe\\zenkar_wait_" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const HANDLE client = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  std::unique_ptr<ByteReader> reader = MakeHandleReader(client);
  EXPECT_TRUE(reader->WouldWait());
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(server, "abc", 3, &written, nullptr));
  EXPECT_FALSE(reader->WouldWait());
  std::uint8_t buf[8];
  EXPECT_EQ(reader->Read(buf, sizeof buf).bytes, 3u);
  EXPECT_TRUE(reader->WouldWait());
  CloseHandle(server);
  EXPECT_FALSE(reader->WouldWait());
  const ReadResult end = reader->Read(buf, sizeof buf);
  EXPECT_EQ(end.bytes, 0u);
  EXPECT_EQ(end.error, 0);
}

// NUL opens and holds nothing.
TEST(NamedPipeTest, NulListsNothing) {
  for (const wchar_t* name : {L"NUL", L"\\\\.\\NUL"}) {
    OpenedInput opened = OpenInput(name);
    ASSERT_TRUE(opened.input) << opened.error;
    StringRecordWriter out;
    EXPECT_EQ(DumpInput(*opened.input, Charset::None, 1, out).read_error, 0);
    EXPECT_EQ(out.text(), "");
  }
}

// Past MAX_PATH a name takes the \\?\ form, a UNC name the \\?\UNC\ one; shorter names and
// names already in a raw form pass as typed.
TEST(NameToOpenTest, LongNamesTakeTheUnlimitedForm) {
  const std::wstring deep = L"\\" + std::wstring(300, L'd');
  EXPECT_EQ(NameToOpen(L"C:\\short\\name.bin"), L"C:\\short\\name.bin");
  EXPECT_EQ(NameToOpen(L"rel/a.bin"), L"rel/a.bin");
  EXPECT_EQ(NameToOpen((L"C:" + deep + L"\\.\\x.bin").c_str()), L"\\\\?\\C:" + deep + L"\\x.bin");
  EXPECT_EQ(NameToOpen((L"C:" + deep + L"/x.bin").c_str()), L"\\\\?\\C:" + deep + L"\\x.bin");
  EXPECT_EQ(NameToOpen((L"\\\\server\\share" + deep + L"\\x.bin").c_str()),
            L"\\\\?\\UNC\\server\\share" + deep + L"\\x.bin");
  for (const std::wstring& raw :
       {L"\\\\?\\C:" + deep, std::wstring(L"\\\\.\\D:"), std::wstring(L"\\\\.\\pipe\\p")}) {
    EXPECT_EQ(NameToOpen(raw.c_str()), raw);
  }
}
#endif

}  // namespace
}  // namespace zenkar
