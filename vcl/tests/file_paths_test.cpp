/*
 * Checks path helpers that work on text alone, accepting both slash and backslash, and those that
 * ask or change the file system. The second kind runs inside a temporary folder, where files and
 * folders are made first and then looked up.
 */
#include "vcl/FilePaths.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "testing/TempDir.h"

namespace vcl {
namespace {

struct ExtCase {
  const char* path;
  const char* new_ext;
  const char* changed;
  const char* ext;
};

TEST(FilePathsTest, ExtensionsBelongToTheLastElement) {
  // Only a dot after the last separator starts an extension, so the one in "/a.b/c" is ignored,
  // and of "c.tar.gz" only ".gz" is replaced. The new extension brings its own dot; an empty one
  // removes the old.
  const ExtCase cases[] = {
      {"/a.b/c", ".txt", "/a.b/c.txt", ""},
      {"dir\\a.b\\file", ".ini", "dir\\a.b\\file.ini", ""},
      {"/a/c.log", ".bak", "/a/c.bak", ".log"},
      {"c.tar.gz", ".x", "c.tar.x", ".gz"},
      {"C:\\x\\y.INI", ".log", "C:\\x\\y.log", ".INI"},
      {"file.txt", "", "file", ".txt"},
      {"", ".x", ".x", ""},
      {"/a.b/", ".x", "/a.b/.x", ""},
  };
  for (const ExtCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ChangeFileExt(c.path, c.new_ext), c.changed);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
  }
}

struct SplitCase {
  const char* path;
  const char* name;
  const char* folder;
};

TEST(FilePathsTest, NameAndFolder) {
  // The folder keeps its final separator, so folder and name joined give the original path again.
  const SplitCase cases[] = {
      {"/var/log/app.log", "app.log", "/var/log/"},
      {"dir\\sub\\f.txt", "f.txt", "dir\\sub\\"},
      {"mixed/sub\\f", "f", "mixed/sub\\"},
      {"plain", "plain", ""},
      {"/trail/", "", "/trail/"},
      {"", "", ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFilePath(c.path), c.folder);
  }
}

TEST(FilePathsTest, SeparatorsAndAbsolutePaths) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\"), "a\\");
  // An empty path becomes "/", which is the root and no longer the current folder.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(NormalizePath("C:\\x\\y/z"), "C:/x/y/z");
  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_TRUE(IsAbsolutePath("\\\\srv\\share"));
  EXPECT_FALSE(IsAbsolutePath("rel/x"));
  EXPECT_FALSE(IsAbsolutePath(""));
}

TEST(FilePathsTest, ExistenceByKind) {
  // Each check answers for its own kind only: a folder is not a file, nor the reverse.
  testing_gw::TempDir tmp;
  testing_gw::WriteFile(tmp.File("f.txt"), "x");
  EXPECT_TRUE(FileExists(tmp.File("f.txt")));
  EXPECT_FALSE(DirectoryExists(tmp.File("f.txt")));
  EXPECT_TRUE(DirectoryExists(tmp.path()));
  EXPECT_FALSE(FileExists(tmp.path()));
  EXPECT_FALSE(FileExists(tmp.File("missing")));
  EXPECT_FALSE(DirectoryExists(tmp.File("missing")));
}

TEST(FilePathsTest, ForceDirectoriesCreatesParents) {
  testing_gw::TempDir tmp;
  EXPECT_TRUE(ForceDirectories(tmp.File("a/b/c")));
  EXPECT_TRUE(DirectoryExists(tmp.File("a/b/c")));
  EXPECT_TRUE(ForceDirectories(tmp.File("a/b/c")));  // already there
  EXPECT_TRUE(ForceDirectories(tmp.File("d//e/")));
  EXPECT_TRUE(DirectoryExists(tmp.File("d/e")));
  // Backslashes separate folders here too, rather than becoming part of one long name.
  EXPECT_TRUE(ForceDirectories(tmp.path() + "\\x\\y"));
  EXPECT_TRUE(DirectoryExists(tmp.File("x/y")));

  testing_gw::WriteFile(tmp.File("file"), "x");
  // A plain file in the way makes the call fail, whether it is the target or one of the parents.
  EXPECT_FALSE(ForceDirectories(tmp.File("file")));
  EXPECT_FALSE(ForceDirectories(tmp.File("file/sub")));
  EXPECT_FALSE(ForceDirectories(""));
}

// A path longer than the system takes is refused before anything is
// created, rather than leaving a chain of folders behind.
TEST(FilePathsTest, ForceDirectoriesRefusesOverlongPathsWhole) {
  testing_gw::TempDir tmp;
  // Each element is a single letter, so only the total length can be the reason for the refusal.
  // The missing first folder then shows that nothing was created.
  std::string path = tmp.path();
  while (path.size() <= PATH_MAX) path += "/a";
  EXPECT_FALSE(ForceDirectories(path));
  EXPECT_FALSE(DirectoryExists(tmp.File("a")));
}

}  // namespace
}  // namespace vcl
