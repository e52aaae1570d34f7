/*
 * Runs replace_file in a fresh scratch folder per test. A new file must get the requested mode, a
 * second call must replace the whole content, and a failure must return an errno with no temporary
 * file left behind.
 */
#include "native/common/replace_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jb {
namespace {

class ReplaceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs and tests apart. Removing the folder first clears
    // leftovers from a crashed run.
    dir_ = std::filesystem::temp_directory_path() /
           ("jb-replace-file-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string read(const std::filesystem::path& path) {
    // Binary mode makes embedded NUL bytes read back unchanged.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(ReplaceFileTest, WritesNewFileWithModeAndReplacesItWhole) {
  const auto path = dir_ / "settings.json";
  ASSERT_EQ(replace_file(path, "first, longer content", 0600), std::nullopt);
  EXPECT_EQ(read(path), "first, longer content");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the permission bits are compared, because st_mode also carries the file type.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The 11-byte content with an embedded NUL must replace all 21 old bytes, not just overwrite the
  // start.
  ASSERT_EQ(replace_file(path, std::string("short\0bytes", 11), 0600), std::nullopt);
  EXPECT_EQ(read(path), std::string("short\0bytes", 11));
  // Only the target is left: no temporary file survives.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(ReplaceFileTest, ReportsTheFailureAndLeavesNothingBehind) {
  // The parent folder does not exist, so opening the temporary file fails.
  EXPECT_EQ(replace_file(dir_ / "missing" / "settings.json", "x", 0600), ENOENT);
  // The target is a folder: writing works, the rename fails, the temporary file goes.
  std::filesystem::create_directories(dir_ / "taken" / "inside");
  // Renaming a file over a non-empty directory fails, so an errno comes back.
  EXPECT_NE(replace_file(dir_ / "taken", "x", 0600), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken"));
  // Only "taken" remains, because the "missing" folder was never created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace jb
