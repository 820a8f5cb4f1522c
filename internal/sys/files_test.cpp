#include "internal/sys/files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/testutil/tempdir.h"

namespace tovra::sys {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, ReplacesTheFileWithTheModeAndLeavesNothingBehind) {
  testutil::TempDir dir;
  std::string path = dir.path() + "/config.json";
  ASSERT_TRUE(WriteFileAtomic(path, "old", 0644, ".config-*.json").ok());
  ASSERT_TRUE(WriteFileAtomic(path, "new", 0600, ".config-*.json").ok());

  EXPECT_EQ(ReadFile(path).value(), "new");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(WriteFileAtomic, AFailedRenameKeepsTheOldEntryAndRemovesTheTemporaryFile) {
  testutil::TempDir dir;
  std::string path = dir.path() + "/config.json";
  fs::create_directory(path);  // a folder cannot be replaced by a file
  auto status = WriteFileAtomic(path, "new", 0600, ".config-*.json");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message().find("rename "), std::string::npos) << status.error().message();
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(MkdirAll, CreatesParentsWithTheModeAndFailsUnderAFile) {
  testutil::TempDir dir;
  std::string nested = dir.path() + "/a/b/c";
  ASSERT_TRUE(MkdirAll(nested, 0700).ok());
  ASSERT_TRUE(MkdirAll(nested, 0700).ok());
  struct stat st;
  ASSERT_EQ(::stat((dir.path() + "/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(WriteFileAtomic(dir.path() + "/file", "x", 0600, ".t-*").ok());
  auto status = MkdirAll(dir.path() + "/file/sub", 0700);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "mkdir " + dir.path() + "/file: not a directory");
}

TEST(ReadFile, TellsAMissingFileFromOtherFailures) {
  testutil::TempDir dir;
  auto missing = ReadFile(dir.path() + "/nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(), "open " + dir.path() + "/nope: no such file or directory");

  auto folder = ReadFile(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_FALSE(IsNotExist(folder.error()));
}

TEST(Dir, CutsTheLastElement) {
  EXPECT_EQ(Dir("/a/b/c.json"), "/a/b");
  EXPECT_EQ(Dir("c.json"), ".");
  EXPECT_EQ(Dir("/c"), "/");
  EXPECT_EQ(Dir(".tovra/config.json"), ".tovra");
}

}  // namespace
}  // namespace tovra::sys
