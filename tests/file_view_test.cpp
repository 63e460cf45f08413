// The file view on real files.
#include "fileview/file_view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zenkar {
namespace {

class FileViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = ::testing::TempDir() + "zenkar_fv_" + info->name();
  }
  void TearDown() override {
    for (const std::string& f : written_) std::remove(f.c_str());
  }
  std::string Write(const std::string& suffix, const std::string& bytes) {
    const std::string path = dir_ + suffix;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    written_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> written_;
};

TEST_F(FileViewTest, NewViewHoldsNothing) {
  FileView view;
  EXPECT_EQ(view.GetData(), nullptr);
  EXPECT_EQ(view.GetSize(), 0u);
  EXPECT_TRUE(view.Close());
}

TEST_F(FileViewTest, MissingFile) {
  FileView view;
  LastError = 0;
  EXPECT_FALSE(view.Open((dir_ + "_missing").c_str()));
  EXPECT_EQ(LastError, FileNotFoundError());
  EXPECT_EQ(view.GetData(), nullptr);
  EXPECT_EQ(view.GetSize(), 0u);
}

TEST_F(FileViewTest, EmptyNameTouchesNoError) {
  FileView view;
  LastError = 12345;
  EXPECT_FALSE(view.Open(""));
  EXPECT_FALSE(view.Open(nullptr));
  EXPECT_EQ(LastError, 12345u);
}

TEST_F(FileViewTest, EmptyFileIsRefusedWithNoError) {
  const std::string path = Write("_empty", "");
  FileView view;
  LastError = 12345;
  EXPECT_FALSE(view.Open(path.c_str()));
  EXPECT_EQ(LastError, 0u);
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
  EXPECT_FALSE(view.Open((dir_ + "_missing").c_str()));
  EXPECT_EQ(view.GetData(), nullptr);
  EXPECT_EQ(view.GetSize(), 0u);
}

TEST_F(FileViewTest, DirectoryIsRefused) {
  FileView view;
  LastError = 0;
  EXPECT_FALSE(view.Open(::testing::TempDir().c_str()));
#ifdef _WIN32
  EXPECT_NE(LastError, 0u);
#else
  EXPECT_EQ(LastError, static_cast<std::uint32_t>(EISDIR));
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

}  // namespace
}  // namespace zenkar
