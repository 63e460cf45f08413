// Files a test writes for itself, named after the test and removed after it.
#ifndef ZENKAR_TESTS_TEMP_FILES_H_
#define ZENKAR_TESTS_TEMP_FILES_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zenkar::testing {

class TempFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = ::testing::TempDir() + "zenkar_" + info->test_suite_name() + "_" + info->name();
  }
  void TearDown() override {
    for (const std::string& f : written_) std::remove(f.c_str());
  }
  // Writes `bytes` to a file named after the test with `suffix`, and returns its name.
  std::string Write(const std::string& suffix, const std::string& bytes) {
    const std::string path = base_ + suffix;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    written_.push_back(path);
    return path;
  }
  // A name for the test's own use, removed after it.
  std::string Name(const std::string& suffix) {
    written_.push_back(base_ + suffix);
    return base_ + suffix;
  }
  std::string base_;
  std::vector<std::string> written_;
};

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_TEMP_FILES_H_
