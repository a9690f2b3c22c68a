/*
 * Checks the removal of a folder tree below a given root and the copying of single files. The
 * fixture builds a root with links that lead to a folder outside it, and the tests use the file
 * kept there to show that no link was followed. Refused calls are checked by their last error as
 * well as by what is still on disk.
 */
#include "platform/file_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/last_error.h"
#include "testing/TempDir.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using testing_gw::ReadFile;
using testing_gw::TempDir;
using testing_gw::WriteFile;

// Looks at a link itself, not at its target, and includes the set-user-ID, set-group-ID and sticky
// bits. A path that cannot be examined gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// root/ holds a gateway folder with a file, a sub-folder and a link to a
// folder outside; beside the gateway, a link to that outside folder and a
// plain file. Nothing outside root may ever go.
class FileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Root() + "/gw/sub");
    fs::create_directories(Outside());
    WriteFile(Outside() + "/keep", "keep");
    WriteFile(Root() + "/gw/a", "a");
    WriteFile(Root() + "/gw/sub/b", "b");
    fs::create_directory_symlink(Outside(), Root() + "/gw/sub/out");
    fs::create_directory_symlink(Outside(), Root() + "/linkdir");
    WriteFile(Root() + "/file", "f");
    // Its name begins with the root's name, so a plain comparison of prefixes would wrongly take
    // it for a folder inside the root.
    fs::create_directories(dir_.File("root2/gw"));
  }

  std::string Root() const { return dir_.File("root"); }
  std::string Outside() const { return dir_.File("outside"); }

  TempDir dir_;
};

TEST_F(FileTreeTest, RefusesWhatIsNotStrictlyInsideOrGoesThroughALink) {
  // The error tells why a path was refused. A path that is not strictly below the root, or that
  // holds "." or "..", is an invalid parameter, even if it would lead back inside, as /./gw does.
  // A link on the way or at the end is access denied, and a plain file is not a folder.
  const struct {
    std::string path;
    uint32_t error;
  } cases[] = {
      {"", ERROR_INVALID_PARAMETER},
      {"/", ERROR_INVALID_PARAMETER},
      {Root(), ERROR_INVALID_PARAMETER},
      {Root() + "/", ERROR_INVALID_PARAMETER},
      {Outside(), ERROR_INVALID_PARAMETER},
      {dir_.File("root2/gw"), ERROR_INVALID_PARAMETER},  // shares the root's prefix
      {Root() + "/../outside", ERROR_INVALID_PARAMETER},
      {Root() + "/gw/../../outside", ERROR_INVALID_PARAMETER},
      {Root() + "/./gw", ERROR_INVALID_PARAMETER},
      {Root() + "/linkdir", ERROR_ACCESS_DENIED},
      {Root() + "/linkdir/keep", ERROR_ACCESS_DENIED},
      {Root() + "/gw/sub/out", ERROR_ACCESS_DENIED},
      {Root() + "/missing", ERROR_PATH_NOT_FOUND},
      {Root() + "/file", ERROR_DIRECTORY},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(RemoveFolderTree(Root(), c.path)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // An empty or relative root is refused as well, even where the folder's path starts with it.
  EXPECT_FALSE(RemoveFolderTree("", Root() + "/gw"));
  EXPECT_FALSE(RemoveFolderTree("relative", "relative/gw"));
  EXPECT_EQ(ReadFile(Outside() + "/keep"), "keep");
  // After all the refusals the link, the file and the neighbouring folder must still be there.
  EXPECT_EQ(KindOf(Root() + "/linkdir"), PathKind::kLink);
  EXPECT_EQ(KindOf(Root() + "/gw/sub/b"), PathKind::kFile);
  EXPECT_EQ(KindOf(dir_.File("root2/gw")), PathKind::kFolder);
}

TEST_F(FileTreeTest, RemovesTheTreeAndLinksInsideItButNotTheirTargets) {
  // A slash at the end of either path makes no difference.
  ASSERT_TRUE(RemoveFolderTree(Root() + "/", Root() + "/gw/")) << GetLastError();
  EXPECT_EQ(KindOf(Root() + "/gw"), PathKind::kNone);
  // The tree held a link to this file's folder. Removal takes the link away but must not go
  // through it.
  EXPECT_EQ(ReadFile(Outside() + "/keep"), "keep");
  EXPECT_EQ(KindOf(Root() + "/linkdir"), PathKind::kLink);
  EXPECT_EQ(KindOf(Root()), PathKind::kFolder);
}

TEST_F(FileTreeTest, CopyKeepsContentAndModeWithoutWideBitsAndNeverFollowsLinks) {
  // The copy loses the set-user-ID bit, 04755 to 0755, and write access for group and others, 0666
  // to 0644. The other bits stay.
  const struct {
    mode_t source, copied;
  } modes[] = {{0750, 0750}, {04755, 0755}, {0666, 0644}};
  for (const auto& m : modes) {
    WriteFile(dir_.File("src"), "program");
    // The mode is set after the content, since writing to a file can clear its set-user-ID bit.
    ASSERT_EQ(chmod(dir_.File("src").c_str(), m.source), 0);
    // From the second round on the target exists with the mode of the round before, so the copy
    // must set the mode anew.
    ASSERT_TRUE(CopyFile(dir_.File("src"), dir_.File("dst"))) << GetLastError();
    EXPECT_EQ(ReadFile(dir_.File("dst")), "program");
    EXPECT_EQ(ModeOf(dir_.File("dst")), m.copied) << std::oct << m.source;
  }
  // A link at the target is replaced, its target left alone.
  fs::remove(dir_.File("dst"));
  fs::create_symlink(Outside() + "/keep", dir_.File("dst"));
  ASSERT_TRUE(CopyFile(dir_.File("src"), dir_.File("dst")));
  EXPECT_EQ(KindOf(dir_.File("dst")), PathKind::kFile);
  EXPECT_EQ(ReadFile(Outside() + "/keep"), "keep");

  // A link or a folder as the source is refused with access denied, while a missing source is
  // reported as not found.
  fs::create_symlink(Outside() + "/keep", dir_.File("srclink"));
  EXPECT_FALSE(CopyFile(dir_.File("srclink"), dir_.File("x")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFile(Outside(), dir_.File("x")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFile(dir_.File("none"), dir_.File("x")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // None of the refused copies may leave a target behind, not even an empty one.
  EXPECT_EQ(KindOf(dir_.File("x")), PathKind::kNone);
}

}  // namespace
}  // namespace plat
