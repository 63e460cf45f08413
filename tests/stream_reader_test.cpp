// Readers of streams against doubles and real pipes: every byte handed on once and in order,
// whatever amounts each side moves, and the listing the same as that of the same bytes as a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dump/input_dump.h"
#include "input/input.h"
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
  const InputDumpEnd end = DumpInput(*input, Charset::Win1251, threads, out);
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
    const InputDumpEnd end = DumpInput(*opened.input, Charset::Win1251, threads, out);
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
