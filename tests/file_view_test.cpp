// The file view on real files.
#include "fileview/file_view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "temp_files.h"

namespace zenkar {
namespace {

using FileViewTest = testing::TempFilesTest;

TEST_F(FileViewTest, NewViewHoldsNothing) {
  FileView view;
  EXPECT_EQ(view.GetData(), nullptr);
  EXPECT_EQ(view.GetSize(), 0u);
  EXPECT_TRUE(view.Close());
}

TEST_F(FileViewTest, MissingFile) {
  FileView view;
  const Outcome opened = view.Open((base_ + "_missing").c_str());
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.error, FileNotFoundError());
  EXPECT_EQ(view.GetData(), nullptr);
  EXPECT_EQ(view.GetSize(), 0u);
}

TEST_F(FileViewTest, EmptyNameIsAMissingFile) {
  FileView view;
  for (const char* name : {"", static_cast<const char*>(nullptr)}) {
    const Outcome opened = view.Open(name);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.error, FileNotFoundError());
  }
}

TEST_F(FileViewTest, EmptyFileIsRefusedWithNoError) {
  const std::string path = Write("_empty", "");
  FileView view;
  const Outcome opened = view.Open(path.c_str());
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.error, 0u);
  EXPECT_EQ(view.GetData(), nullptr);
}

TEST_F(FileViewTest, ThreeByteFile) {
  const std::string path = Write("_three", std::string("a\0c", 3));
  FileView view;
  ASSERT_TRUE(view.Open(path.c_str()));
  ASSERT_EQ(view.GetSize(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.GetData()), 3), std::string("a\0c", 3));
  EXPECT_TRUE(view.Close());
  EXPECT_EQ(view.GetData(), nullptr);
  EXPECT_EQ(view.GetSize(), 0u);
  EXPECT_TRUE(view.Close());  // a second Close does nothing
}

TEST_F(FileViewTest, OpenTwiceReleasesTheFirstView) {
  const std::string first = Write("_first", "first file");
  const std::string second = Write("_second", "2nd");
  FileView view;
  ASSERT_TRUE(view.Open(first.c_str()));
  ASSERT_TRUE(view.Open(second.c_str()));
  ASSERT_EQ(view.GetSize(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.GetData()), 3), "2nd");
  // With the first file released, it can be removed on every platform.
  EXPECT_EQ(std::remove(first.c_str()), 0);
}

TEST_F(FileViewTest, FailedOpenAfterSuccessLeavesViewClosed) {
  const std::string path = Write("_ok", "some text");
  FileView view;
  ASSERT_TRUE(view.Open(path.c_str()));
  EXPECT_FALSE(view.Open((base_ + "_missing").c_str()));
  EXPECT_EQ(view.GetData(), nullptr);
  EXPECT_EQ(view.GetSize(), 0u);
}

TEST_F(FileViewTest, DirectoryIsRefused) {
  FileView view;
  const Outcome opened = view.Open(::testing::TempDir().c_str());
  EXPECT_FALSE(opened);
#ifdef _WIN32
  EXPECT_NE(opened.error, 0u);
#else
  EXPECT_EQ(opened.error, static_cast<std::uint32_t>(EISDIR));
#endif
  EXPECT_EQ(view.GetData(), nullptr);
}

TEST_F(FileViewTest, DataAndHolesCoverAPlainFile) {
  const std::string path = Write("_plain", "plain data");
  FileView view;
  ASSERT_TRUE(view.Open(path.c_str()));
  EXPECT_EQ(view.NextData(0), 0u);
  EXPECT_EQ(view.NextHole(0), view.GetSize());
  EXPECT_EQ(view.NextData(view.GetSize()), view.GetSize());
}

TEST_F(FileViewTest, ErrorTextIsTheSystems) {
  EXPECT_FALSE(SystemErrorText(FileNotFoundError()).empty());
  EXPECT_NE(SystemErrorText(FileNotFoundError()), SystemErrorText(0));
}

#ifdef _WIN32
// What the Windows share mode and both halves of the size give.

std::string WriteSparse(const std::string& path, std::uint64_t size, const std::string& tail) {
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "cannot create " + path;
  // Sparse, so that the gigabytes before the tail take no disk (where the file system cannot,
  // they are merely slow to make).
  DWORD n = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &n, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size - tail.size());
  const bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
                  WriteFile(h, tail.data(), static_cast<DWORD>(tail.size()), &n, nullptr) &&
                  n == tail.size();
  CloseHandle(h);
  return ok ? "" : "cannot write " + path;
}

HANDLE OpenForWriting(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FileViewTest, WritersAreKeptOutWhileMapped) {
  const std::string path = Write("_shared", "some text");
  FileView view;
  ASSERT_TRUE(view.Open(path.c_str()));
  EXPECT_EQ(OpenForWriting(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(view.Close());
  const HANDLE writer = OpenForWriting(path);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

TEST_F(FileViewTest, FileBeingWrittenIsRefused) {
  const std::string path = Write("_busy", "some text");
  const HANDLE writer = OpenForWriting(path);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  FileView view;
  const Outcome opened = view.Open(path.c_str());
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.error, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(view.GetData(), nullptr);
  CloseHandle(writer);
}

TEST_F(FileViewTest, FailedOpenReleasesTheFile) {
  const std::string path = Write("_released", "");
  FileView view;
  EXPECT_FALSE(view.Open(path.c_str()));
  // A handle left behind would still deny writers.
  const HANDLE writer = OpenForWriting(path);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

constexpr std::uint32_t kNoRoom = ERROR_NOT_ENOUGH_MEMORY;
#else
// A file of `size` bytes ending in `tail`, sparse where the file system allows: the bytes before
// the tail are a hole.
std::string WriteSparse(const std::string& path, std::uint64_t size, const std::string& tail) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.seekp(static_cast<std::streamoff>(size - tail.size()));
  file.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  file.close();
  return file ? "" : "cannot write " + path;
}

constexpr std::uint32_t kNoRoom = ENOMEM;
#endif  // _WIN32

// Both halves of a size past 4 GiB; and a 32-bit process, whose address space would hold a view
// of more than half of it only at the cost of everything else, refuses such a file as the system
// refuses a view it has no room for, the code the walk takes as "read it in bounded pieces".
TEST_F(FileViewTest, SizesPastTwoAndFourGiB) {
  constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31, kFourGiB = std::uint64_t{1} << 32;
  const std::string tail = "tail text";
  for (const std::uint64_t size : {kTwoGiB + 16, kFourGiB, kFourGiB + 16}) {
    SCOPED_TRACE(size);
    const std::string path = Name("_big");
    ASSERT_EQ(WriteSparse(path, size, tail), "");
    FileView view;
    const Outcome opened = view.Open(path.c_str());
    if (sizeof(void*) < 8) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(opened.error, kNoRoom);
      EXPECT_EQ(view.GetData(), nullptr);
    } else {
      ASSERT_TRUE(opened) << opened.error;
      ASSERT_EQ(view.GetSize(), size);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.GetData() + size - tail.size()),
                            tail.size()),
                tail);
      ASSERT_TRUE(view.Close());
    }
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace zenkar
