/*
 * Runs the file helpers against real temporary folders and checks both the results and the exact
 * error texts. The cases cover replacing files, creating nested folders, telling missing paths
 * from other failures, walk order in the presence of links, and the text-only path functions.
 */
#include "internal/sys/files.h"

#include <filesystem>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/testutil/core/tempdir.h"

namespace tovra::sys {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no set order, so the names are sorted for comparison. Hidden names are
// listed too, which is how a leftover ".config-" file would show up.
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
  // The mask drops the file type bits. The second write's mode must win over the 0644 of the file
  // it replaced.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(WriteFileAtomic, AFailedRenameKeepsTheOldEntryAndRemovesTheTemporaryFile) {
  testutil::TempDir dir;
  std::string path = dir.path() + "/config.json";
  fs::create_directory(path);  // a folder cannot be replaced by a file
  // Everything up to the rename succeeds, so this reaches the cleanup after a fully written
  // temporary file.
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
  // The second call finds the folder in place and must succeed as well.
  ASSERT_TRUE(MkdirAll(nested, 0700).ok());
  struct stat st;
  // Looks at the topmost created folder, since the mode has to reach the parents and not just the
  // last element.
  ASSERT_EQ(::stat((dir.path() + "/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(WriteFileAtomic(dir.path() + "/file", "x", 0600, ".t-*").ok());
  auto status = MkdirAll(dir.path() + "/file/sub", 0700);
  ASSERT_FALSE(status.ok());
  // The error names the file that is in the way, not the requested path, because the recursion
  // fails while looking at the parent.
  EXPECT_EQ(status.error().message(), "mkdir " + dir.path() + "/file: not a directory");
}

TEST(ReadFile, TellsAMissingFileFromOtherFailures) {
  testutil::TempDir dir;
  auto missing = ReadFile(dir.path() + "/nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(), "open " + dir.path() + "/nope: no such file or directory");

  // A folder can be opened for reading; it is the read that fails, with an errno other than
  // ENOENT.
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

TEST(FileLayer, EveryMissingPathIsNotExistWhicheverCallMadeIt) {
  testutil::TempDir dir;
  std::string missing = dir.path() + "/nope";
  auto read = ReadRegularFile(missing);
  auto list = ListFolder(missing);
  auto readAll = ReadFile(missing);
  ASSERT_FALSE(read.ok());
  ASSERT_FALSE(list.ok());
  ASSERT_FALSE(readAll.ok());
  for (const Error& e : {read.error(), list.error(), readAll.error()}) {
    EXPECT_TRUE(IsNotExist(e)) << e.message();
    EXPECT_EQ(e.message(), "open " + missing + ": no such file or directory");
  }
  EXPECT_FALSE(Exists(missing));
  EXPECT_FALSE(IsFolder(missing));
  EXPECT_FALSE(IsLink(missing));

  // The device exists and opens, so the refusal comes from the file type check and must not look
  // like a missing file.
  auto device = ReadRegularFile("/dev/null");
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().message(), "read /dev/null: not a regular file");
  EXPECT_FALSE(IsNotExist(device.error()));
}

TEST(FileLayer, WalksInByteOrderAndNeverFollowsLinks) {
  testutil::TempDir dir;
  dir.write("b/z", "");
  dir.write("b/a", "");
  dir.write("B", "");
  dir.write("skip/x", "");
  // If a walk followed this link, b's files would appear a second time under link/.
  fs::create_directory_symlink(dir.path() + "/b", dir.path() + "/link");
  std::vector<std::string> tree;
  WalkTree(dir.path(), [&](const std::string& rel, bool isDir) {
    tree.push_back(rel + (isDir ? "/" : ""));
    // Refusing "skip" still records the folder itself but keeps skip/x out of the list.
    return rel != "skip";
  });
  // Upper case sorts before lower case in byte order, so "B" precedes "b/".
  EXPECT_EQ(tree, (std::vector<std::string>{"B", "b/", "b/a", "b/z", "link", "skip/"}));

  std::vector<std::string> files;
  EXPECT_TRUE(WalkFiles(dir.path(), true, [&](const std::string& path, std::string_view name) {
    EXPECT_EQ(Base(path), name);
    // The extra 1 cuts the slash after the root.
    files.push_back(path.substr(dir.path().size() + 1));
    return true;
  }));
  // WalkFiles has no way to refuse a folder, so skip/x appears here. The link is reported as an
  // entry like a file.
  EXPECT_EQ(files, (std::vector<std::string>{"B", "b/a", "b/z", "link", "skip/x"}));
  EXPECT_TRUE(IsLink(dir.path() + "/link"));
  EXPECT_TRUE(IsFolder(dir.path() + "/link"));

  auto entries = ListFolder(dir.path());
  ASSERT_TRUE(entries.ok());
  // The four are B, b, link and skip in that order, which puts the link at index 2 below.
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_FALSE((*entries)[2].folder) << "a link to a folder is not one";
}

TEST(FileLayer, CleanAndBase) {
  struct Case {
    const char* in;
    const char* clean;
    const char* base;
  } cases[] = {
      {"", ".", ""},
      {"a//b/./c/../d/", "a/b/d", "d"},
      {"../a/..", "..", ".."},
      {"/../a", "/a", "a"},
      {"/", "/", "/"},
      {"tovra/chart/..", "tovra", ".."},
  };
  // The two functions treat ".." differently: for "tovra/chart/.." Clean resolves it to "tovra",
  // while Base just cuts the text and returns "..".
  for (const Case& c : cases) {
    EXPECT_EQ(Clean(c.in), c.clean) << c.in;
    EXPECT_EQ(Base(c.in), c.base) << c.in;
  }
}

}  // namespace
}  // namespace tovra::sys
