// The fault guard on Windows. A read of the guarded bytes that fails stops the guarded work there,
// on whichever thread made it, and the record being built then is dropped; every other fault is
// left to end the program. Windows refuses to cut short a file that is mapped, so a real failed
// read is made under Wine, where a Linux process may cut it all the same (the page past the new
// end then gives an access violation); a failed in-page read, which a device gives, is raised as
// the system raises it, with its status.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "input/fault_guard.h"
#include "scan/record_writer.h"

namespace zenkar {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kViewSize = 4 * 65536;

// The status of an in-page read that a device failed, and the system's error code for it.
constexpr LONG kDeviceDataError = static_cast<LONG>(0xC000009CL);  // STATUS_DEVICE_DATA_ERROR

// Raises the in-page error that a failed read of the page at `at` raises.
void FailedInPageRead(const void* at) {
  const ULONG_PTR info[3] = {0, reinterpret_cast<ULONG_PTR>(at),
                             static_cast<ULONG_PTR>(kDeviceDataError)};
  RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
}

// A file of kViewSize bytes of 'x', mapped whole, then cut to its first page by a Linux process.
class CutView {
 public:
  CutView() {
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    if (GetTempPathW(MAX_PATH, dir) == 0 || GetTempFileNameW(dir, L"zfg", 0, name) == 0) return;
    name_ = name;
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string bytes(kViewSize, 'x');
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), kViewSize, &written, nullptr) && written == kViewSize) {
      mapping_ = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    }
    CloseHandle(file);
    if (mapping_ == nullptr) return;
    view_ = static_cast<const std::uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    if (view_ != nullptr) cut_ = CutByLinux();
  }
  ~CutView() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
    if (!name_.empty()) DeleteFileW(name_.c_str());
  }
  // The view, once cut; null where nothing here can cut it.
  const std::uint8_t* data() const { return cut_ ? view_ : nullptr; }
  bool under_wine() const { return under_wine_; }

 private:
  std::uint64_t SizeNow() const {
    WIN32_FILE_ATTRIBUTE_DATA now;
    if (!GetFileAttributesExW(name_.c_str(), GetFileExInfoStandard, &now)) return 0;
    return std::uint64_t{now.nFileSizeHigh} << 32 | now.nFileSizeLow;
  }

  // Wine's own call for the file's Linux name; absent on Windows, where nothing can cut the file.
  bool CutByLinux() {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
    under_wine_ = unix_name != nullptr;
    char* path = under_wine_ ? unix_name(name_.c_str()) : nullptr;
    if (path == nullptr) return false;
    std::string command = "/usr/bin/truncate -s " + std::to_string(kPage) + " " + path;
    HeapFree(GetProcessHeap(), 0, path);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine gives no handle to wait on for a Linux process: the file's size tells when it is cut.
    const ULONGLONG give_up = GetTickCount64() + 60000;
    while (SizeNow() != kPage) {
      if (GetTickCount64() > give_up) return false;
      SwitchToThread();
    }
    return true;
  }

  std::wstring name_;
  HANDLE mapping_ = nullptr;
  const std::uint8_t* view_ = nullptr;
  bool cut_ = false;
  bool under_wine_ = false;
};

// Reads every byte in order; `read` ends as the count of bytes read before a fault.
void ReadAll(const std::uint8_t* data, std::size_t size, volatile std::size_t& read) {
  for (read = 0; read < size; read = read + 1) {
    if (static_cast<const volatile std::uint8_t*>(data)[read] != 'x') std::abort();
  }
}

#define SKIP_WITHOUT_A_CUT(view)                                                                 \
  if (!(view).under_wine()) {                                                                    \
    GTEST_SKIP() << "no process may cut short a mapped file on Windows; under Wine a Linux one " \
                    "may";                                                                       \
  }                                                                                              \
  ASSERT_NE((view).data(), nullptr) << "a Linux process could not cut the file short"

TEST(FaultGuardWin32Test, FaultPastTheNewEndStopsTheWorkThere) {
  CutView view;
  SKIP_WITHOUT_A_CUT(view);
  const FaultGuard guard(view.data(), kViewSize);
  volatile std::size_t read = 0;
  EXPECT_FALSE(guard.Run([&] { ReadAll(view.data(), kViewSize, read); }));
  EXPECT_EQ(read, kPage);
  // A second run works the same, one that reads only what is left succeeds, and the fault told
  // no reason: the file was cut, no device failed.
  EXPECT_FALSE(guard.Run([&] { ReadAll(view.data(), kViewSize, read); }));
  EXPECT_EQ(read, kPage);
  EXPECT_TRUE(guard.Run([&] { ReadAll(view.data(), kPage, read); }));
  EXPECT_EQ(guard.fault_error(), 0u);
}

// Each thread that walks meets the fault on its own and comes back into its own run.
TEST(FaultGuardWin32Test, EveryThreadComesBackIntoItsOwnRun) {
  CutView view;
  SKIP_WITHOUT_A_CUT(view);
  const FaultGuard guard(view.data(), kViewSize);
  constexpr int kThreads = 4;
  volatile std::size_t read[kThreads] = {};
  bool whole[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int again = 0; again < 20; ++again) {
        whole[t] = guard.Run([&] { ReadAll(view.data(), kViewSize, read[t]); });
        if (whole[t] || read[t] != kPage) return;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_FALSE(whole[t]) << "thread " << t;
    EXPECT_EQ(read[t], kPage) << "thread " << t;
  }
}

// A device that fails a read: the work stops, the record it was building is dropped, and the
// system's reason is kept.
TEST(FaultGuardWin32Test, FailedInPageReadKeepsTheSystemsReason) {
  const std::string bytes(kPage, 'x');
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const FaultGuard guard(data, bytes.size());
  StringRecordWriter out;
  EXPECT_FALSE(guard.Run([&] {
    out.Append("00000000: A whole\n", 18);
    out.EndRecord();
    out.Append("00001000: A cut", 15);
    FailedInPageRead(data + 100);
    out.Put('\n');
    out.EndRecord();
  }));
  out.DiscardUnfinished();
  EXPECT_EQ(out.text(), "00000000: A whole\n");
  EXPECT_EQ(guard.fault_error(), static_cast<std::uint32_t>(ERROR_CRC));
}

// A body that throws leaves no jump target behind; the next run catches its own fault.
TEST(FaultGuardWin32Test, ThrowUnderTheGuardLeavesItAsItWas) {
  const std::string bytes(kPage, 'x');
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const FaultGuard guard(data, bytes.size());
  EXPECT_THROW(guard.Run([] { throw std::bad_alloc(); }), std::bad_alloc);
  volatile int after = 0;
  EXPECT_FALSE(guard.Run([&] {
    FailedInPageRead(data);
    after = 1;
  }));
  EXPECT_EQ(after, 0);
}

// Stands for what ends a program on a fault no one handles: a distinct status, so that only a
// fault that went past the guard gives it.
LONG WINAPI ExitOnUnhandled(EXCEPTION_POINTERS*) {
  ExitProcess(42);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Faults that are not a failed read of the guarded bytes on a thread in its run go on to end the
// program: outside the range, a write, a page of the range that holds no view, a run that has
// ended, and a guard over nothing.
TEST(FaultGuardWin32DeathTest, OtherFaultsAreNotSwallowed) {
  const std::string bytes(kPage, 'x');
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const struct {
    const char* name;
    void (*fault)(const std::uint8_t* data);
  } cases[] = {
      {"in-page error outside the range", [](const std::uint8_t* d) { FailedInPageRead(d - 1); }},
      {"in-page error past the range", [](const std::uint8_t* d) { FailedInPageRead(d + kPage); }},
      {"a write in the range",
       [](const std::uint8_t* d) {
         const ULONG_PTR info[3] = {1, reinterpret_cast<ULONG_PTR>(d),
                                    static_cast<ULONG_PTR>(kDeviceDataError)};
         RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
       }},
      {"an access violation on a page that is no view",
       [](const std::uint8_t* d) {
         const ULONG_PTR info[2] = {0, reinterpret_cast<ULONG_PTR>(d)};
         RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 2, info);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          SetUnhandledExceptionFilter(ExitOnUnhandled);
          const FaultGuard guard(data, bytes.size());
          guard.Run([&] { c.fault(data); });
          std::exit(0);
        },
        ::testing::ExitedWithCode(42), "");
  }
  // A page of the range that holds nothing at all: a real access violation.
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitOnUnhandled);
        auto* room = static_cast<const std::uint8_t*>(
            VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
        const FaultGuard guard(room, 65536);
        volatile std::size_t read = 0;
        guard.Run([&] { ReadAll(room, 65536, read); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(42), "");
  // A failed read of the guarded bytes outside any run, and under a guard over nothing.
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitOnUnhandled);
        const FaultGuard guard(data, bytes.size());
        guard.Run([] {});
        FailedInPageRead(data);
        std::exit(0);
      },
      ::testing::ExitedWithCode(42), "");
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitOnUnhandled);
        const FaultGuard guard(nullptr, 0);
        guard.Run([&] { FailedInPageRead(data); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace zenkar
