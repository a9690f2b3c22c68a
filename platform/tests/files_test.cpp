/*
 * Checks the file layer on real files in a temporary folder: owning descriptors, creating and
 * writing files, reading, listing, renaming and locking. Three things are looked at again and
 * again: the exact mode of what was made, what remains on disk after a failure, and the error
 * reported through both GetLastError and errno. The lock tests open the same file or folder a
 * second time within one process to act as the other holder.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/unique_fd.h"
#include "testing/TempDir.h"

namespace plat {
namespace {

using testing_gw::ReadFile;
using testing_gw::TempDir;

// Does not follow links, so a link put in a file's place cannot pass for the file. A missing path
// gives 0, which matches none of the modes expected here.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Asking for the descriptor's flags changes nothing and fails once the number has been closed.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Sets the process's umask for the object's life.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, which is kept for the destructor. The mask belongs to the
  // whole process, so without that the next tests would run under it.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

// Follows one descriptor through a chain of moves. Each source must let go, or the number would be
// closed more than once, and by then it could belong to another file.
TEST(UniqueFdTest, ClosesOnceWhateverWayTheDescriptorGoes) {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    UniqueFd third;
    third = std::move(second);
    UniqueFd& same = third;  // (a plain self-move is a compiler warning)
    // An assignment that closed its old descriptor before taking the new one would lose the file
    // here.
    third = std::move(same);  // moving onto itself keeps it
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));

  UniqueFd kept(open("/dev/null", O_RDONLY | O_CLOEXEC));
  // Release gives the number away without closing it, so from here on the test must see to it
  // itself.
  const int released = kept.Release();
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(IsOpen(released));
  // Reset closes what is held and leaves errno alone for the caller's report.
  kept.Reset(released);
  // A caller often closes a file between a failed call and its report. Closing must not replace
  // the errno that the report needs.
  errno = ENOSPC;
  kept.Reset();
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(IsOpen(released));
  // Any negative number counts as no descriptor, not just -1.
  EXPECT_FALSE(UniqueFd(-5).valid());
}

class FilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  TempDir dir_;
};

// Every way of making a file or folder gives exactly the mode asked for,
// whatever the umask takes away or would have left.
TEST_F(FilesTest, NewFilesAndFoldersGetExactlyTheirMode) {
  // A name for the messages, the mode to ask for, and the call. The function type gives calls with
  // different signatures and results the same shape, so one loop can test them all.
  struct Maker {
    const char* name;
    uint32_t mode;
    std::function<bool(const std::string&, uint32_t)> make;
  };
  const Maker makers[] = {
      {"CreateNewFile", 0640, [](const std::string& p, uint32_t m) { return CreateNewFile(p, m).valid(); }},
      {"OpenOrCreateFile", 0640,
       [](const std::string& p, uint32_t m) { return OpenOrCreateFile(p, m).valid(); }},
      {"OpenAppendFile", 0640,
       [](const std::string& p, uint32_t m) { return OpenAppendFile(p, m, true).valid(); }},
      {"WriteFile in place", 0640,
       [](const std::string& p, uint32_t m) { return WriteFile(p, "x", m, FileWrite::kInPlace); }},
      {"WriteFile locked", 0640,
       [](const std::string& p, uint32_t m) { return WriteFile(p, "x", m, FileWrite::kInPlaceLocked); }},
      {"WriteFile atomic", 0640,
       [](const std::string& p, uint32_t m) { return WriteFile(p, "x", m, FileWrite::kAtomic); }},
      {"MakeFolder", 0750, [](const std::string& p, uint32_t m) { return MakeFolder(p, m); }},
      {"MakeFolders", 0750, [](const std::string& p, uint32_t m) { return MakeFolders(p + "/a/b", m); }},
  };
  int n = 0;
  // The first mask would take all group and other bits away, the second none. A maker that relied
  // on the umask would fail under one of them: 0640 would become 0600 under 0077.
  for (mode_t mask : {mode_t{0077}, mode_t{0}}) {
    ScopedUmask umask_set(mask);
    for (const Maker& maker : makers) {
      // The number keeps rising across both rounds, so each call meets a path that does not exist
      // yet.
      const std::string path = Path("made" + std::to_string(n++));
      ASSERT_TRUE(maker.make(path, maker.mode)) << maker.name << ": " << GetLastError();
      EXPECT_EQ(ModeOf(path), maker.mode) << maker.name << " under umask " << mask;
    }
  }
  // MakeFolders is the last of eight makers, so its first path is made7, created under the mask
  // 0077. The loop looked only at that top folder; the two below it need the exact mode as well.
  EXPECT_EQ(ModeOf(Path("made7/a")), 0750u);
  EXPECT_EQ(ModeOf(Path("made7/a/b")), 0750u);
}

TEST_F(FilesTest, ExistingFilesKeepTheirModeOrAreNarrowedNeverWidened) {
  const std::string log = Path("log");
  testing_gw::WriteFile(log, "old\n");
  ASSERT_EQ(chmod(log.c_str(), 0644), 0);
  {
    // Asks for 0600 on a file that already has 0644. Opening it to append must leave the mode as
    // it is.
    UniqueFd fd = OpenAppendFile(log, 0600, false);
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(WriteAll(fd, "new\n"));
  }
  EXPECT_EQ(ReadFile(log), "old\nnew\n");
  EXPECT_EQ(ModeOf(log), 0644u);

  const std::string dump = Path("dump");
  // The result keeps only the bits found in both the old mode and the one asked for: 0666 and 0640
  // give 0640, while 0600 and 0640 give 0600.
  for (auto [before, after] : {std::pair<mode_t, mode_t>{0666, 0640}, {0600, 0600}}) {
    // Longer than the new text, so a write that did not cut the file short would leave old
    // characters at the end.
    testing_gw::WriteFile(dump, "a longer old content");
    ASSERT_EQ(chmod(dump.c_str(), before), 0);
    ASSERT_TRUE(WriteFile(dump, "new", 0640, FileWrite::kInPlace));
    EXPECT_EQ(ReadFile(dump), "new");
    EXPECT_EQ(ModeOf(dump), after) << "was " << before;
  }
  // A replacement by rename is a new file: exactly the mode.
  ASSERT_TRUE(WriteFile(dump, "renamed", 0644, FileWrite::kAtomic));
  EXPECT_EQ(ReadFile(dump), "renamed");
  // The file was last left at 0600, so 0644 shows that a replacement does not take over the old
  // mode.
  EXPECT_EQ(ModeOf(dump), 0644u);
}

TEST_F(FilesTest, AtomicWriteReplacesALinkAndLeavesNothingBehindOnFailure) {
  const std::string target = Path("target");
  testing_gw::WriteFile(target, "target stays");
  // The link sits at the very name to be written. A write through it would change the target,
  // whereas the rename must put a new file in the link's place.
  ASSERT_EQ(symlink(target.c_str(), Path("record").c_str()), 0);
  ASSERT_TRUE(WriteFile(Path("record"), "status", 0600, FileWrite::kAtomic));
  EXPECT_EQ(ReadFile(target), "target stays");
  EXPECT_EQ(ReadFile(Path("record")), "status");
  EXPECT_EQ(ModeOf(Path("record")), 0600u);

  // A folder in the file's place: the rename fails, and the temporary file goes.
  ASSERT_EQ(mkdir(Path("busy").c_str(), 0755), 0);
  testing_gw::WriteFile(Path("busy/inside"), "kept");
  EXPECT_FALSE(WriteFile(Path("busy"), "lost", 0600, FileWrite::kAtomic));
  // Counts what is in the folder, since the name of the temporary file is not known here. One left
  // behind would make a fourth entry.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // target, record, busy
  EXPECT_EQ(ReadFile(Path("busy/inside")), "kept");
}

TEST_F(FilesTest, FailuresNameTheErrorAndKeepErrno) {
  const std::string existing = Path("existing");
  testing_gw::WriteFile(existing, "mine");
  // The link leads nowhere, so a check that follows links would think the name free. CreateNewFile
  // must refuse it all the same.
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  for (const std::string& taken : {existing, Path("dangling")}) {
    EXPECT_FALSE(CreateNewFile(taken, 0600).valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS) << taken;
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(ReadFile(existing), "mine");
  // The refused call must not have created the file the link points to.
  EXPECT_NE(access(Path("nowhere").c_str(), F_OK), 0);

  // The folder on the way is missing too, so even the calls that would create a file must fail.
  const std::string missing = Path("no/such");
  // ReadFile is written with plat:: because the plain name means the test helper here. The other
  // names are those of the code under test.
  const std::pair<std::string, std::function<bool()>> calls[] = {
      {"CreateNewFile", [&] { return CreateNewFile(missing, 0600).valid(); }},
      {"OpenOrCreateFile", [&] { return OpenOrCreateFile(missing, 0600).valid(); }},
      {"OpenAppendFile", [&] { return OpenAppendFile(missing, 0600, false).valid(); }},
      {"WriteFile in place", [&] { return WriteFile(missing, "x", 0600, FileWrite::kInPlace); }},
      {"WriteFile atomic", [&] { return WriteFile(missing, "x", 0600, FileWrite::kAtomic); }},
      {"ReadFile", [&] { std::string s; return plat::ReadFile(missing, &s); }},
      {"MakeFolder", [&] { return MakeFolder(missing, 0700); }},
      {"RenameFile", [&] { return RenameFile(missing, Path("elsewhere")); }},
      {"RemoveFile", [&] { return RemoveFile(missing); }},
      {"ListFolder", [&] { std::vector<std::string> names; return ListFolder(missing, &names); }},
      {"CreateUnnamedFile", [&] { return CreateUnnamedFile(missing).valid(); }},
  };
  for (const auto& [name, call] : calls) {
    // Cleared before each call, so that an error left by the call before cannot pass for this
    // one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(call()) << name;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
    EXPECT_EQ(errno, ENOENT) << name;
  }
}

// An unnamed file is nobody's to see: nothing shows in its folder, its mode
// is 0600 whatever the umask, and what is written at an offset reads back
// there; a read past its end fails.
TEST_F(FilesTest, UnnamedFileIsPrivateAndReadsBackAtOffsets) {
  // This mask would take away all bits, even the owner's, so the mode of 0600 cannot come from the
  // open call alone.
  ScopedUmask umask_set(0777);
  UniqueFd fd = CreateUnnamedFile(dir_.path());
  ASSERT_TRUE(fd.valid()) << GetLastError();
  struct stat st;
  ASSERT_EQ(fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::vector<std::string> names;
  // The temporary folder holds nothing else, so an empty list means that the open file has no name
  // in it.
  ASSERT_TRUE(ListFolder(dir_.path(), &names));
  EXPECT_TRUE(names.empty());

  const std::string block(70000, 'b');
  // The far block is written before the near one, which shows that the offset counts and not the
  // order of the writes.
  ASSERT_TRUE(WriteAllAt(fd, 100000, block));
  ASSERT_TRUE(WriteAllAt(fd, 10, "head"));
  std::string read(block.size(), '\0');
  ASSERT_TRUE(ReadAllAt(fd, 100000, read.size(), read.data()));
  EXPECT_EQ(read, block);
  ASSERT_TRUE(ReadAllAt(fd, 8, 6, read.data()));
  // Bytes 8 and 9 were never written and lie in a gap, which reads as zeros. The four bytes from
  // offset 10 follow them.
  EXPECT_EQ(read.substr(0, 6), std::string("\0\0head", 6));
  EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 0) << "the position stays";
  // The file ends at 100000 + 70000 = 170000, but this read would run to 171000. A part of the
  // bytes is not enough: the call fails with an end-of-file error.
  EXPECT_FALSE(ReadAllAt(fd, 169000, 2000, read.data()));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
}

// A fifo without a writer would block a plain read for ever.
TEST_F(FilesTest, ReadFileReadsOnlyARegularFile) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(Path("file"), "text", 0600, FileWrite::kInPlace));
  ASSERT_EQ(symlink(Path("file").c_str(), Path("link").c_str()), 0);
  // GetLastError reports both as not found, so only errno tells a fifo from a folder.
  const std::pair<const char*, int> refused[] = {{"fifo", EINVAL}, {"folder", EISDIR}};
  for (const auto& [name, err] : refused) {
    // Filled beforehand to show that a refused read leaves the caller's string alone.
    std::string content = "kept";
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(plat::ReadFile(Path(name), &content)) << name;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
    EXPECT_EQ(errno, err) << name;
    EXPECT_EQ(content, "kept") << name;
  }
  std::string content;
  // A link is followed as long as it leads to a regular file.
  ASSERT_TRUE(plat::ReadFile(Path("link"), &content));
  EXPECT_EQ(content, "text");
}

TEST_F(FilesTest, MakeFoldersLeavesExistingFoldersAndStopsAtAFile) {
  ASSERT_EQ(mkdir(Path("open").c_str(), 0777), 0);
  // The umask may have narrowed the mode given to mkdir, so it is set again to be sure of 0777.
  ASSERT_EQ(chmod(Path("open").c_str(), 0777), 0);
  // Only the missing folders are made and get the mode; the one already there keeps 0777. The
  // slash at the end adds no further folder.
  ASSERT_TRUE(MakeFolders(Path("open/private/deeper/"), 0700));
  EXPECT_EQ(ModeOf(Path("open")), 0777u);
  EXPECT_EQ(ModeOf(Path("open/private")), 0700u);
  EXPECT_EQ(ModeOf(Path("open/private/deeper")), 0700u);
  // Succeeds because the folder is there, but does not widen it from 0700 to 0755.
  ASSERT_TRUE(MakeFolders(Path("open/private"), 0755));
  EXPECT_EQ(ModeOf(Path("open/private")), 0700u);

  testing_gw::WriteFile(Path("file"), "");
  // A file stops the call both as the last part of the path and as a folder on the way.
  for (const std::string& blocked : {Path("file"), Path("file/below")}) {
    EXPECT_FALSE(MakeFolders(blocked, 0700)) << blocked;
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << blocked;
  }
  // Unlike MakeFolders, the call for a single folder fails when the folder exists, so a caller can
  // tell whether it made the folder.
  EXPECT_FALSE(MakeFolder(Path("open"), 0700));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

// A rename replaces the target whole; removing a link leaves its target; a
// listing is sorted and holds neither "." nor "..".
TEST_F(FilesTest, RenameRemoveAndListWorkOnNamesNotLinkTargets) {
  testing_gw::WriteFile(Path("b.new"), "new");
  testing_gw::WriteFile(Path("b"), "old");
  testing_gw::WriteFile(Path("a"), "kept");
  ASSERT_EQ(symlink(Path("a").c_str(), Path("c-link").c_str()), 0);
  ASSERT_TRUE(RenameFile(Path("b.new"), Path("b")));
  EXPECT_EQ(ReadFile(Path("b")), "new");
  ASSERT_TRUE(RemoveFile(Path("c-link")));
  EXPECT_EQ(ReadFile(Path("a")), "kept");

  // The old entry must be gone afterwards: a listing replaces the content of the vector and does
  // not add to it.
  std::vector<std::string> names = {"stale"};
  ASSERT_TRUE(ListFolder(dir_.path(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(ListFolder(Path("a"), &names));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, LockedFileExcludesOtherHoldersAndAppends) {
  const std::string log = Path("client.log");
  // Opening with a lock does not create the file. A missing one is an error, and nothing may
  // appear under its name.
  EXPECT_FALSE(OpenLockedFile(log).valid());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(log));

  testing_gw::WriteFile(log, "old\n");
  {
    // The lock lasts as long as this descriptor, so the inner block decides when others can have
    // the file.
    UniqueFd held = OpenLockedFile(log);
    ASSERT_TRUE(held.valid());
    ASSERT_TRUE(WriteAll(held, "new\n"));
    // A second holder, through a descriptor of its own, is refused at once.
    EXPECT_FALSE(OpenLockedFile(log).valid());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  // The holder is gone, so the lock is free. This descriptor is a temporary and closes at the end
  // of the statement.
  EXPECT_TRUE(OpenLockedFile(log).valid());
  EXPECT_EQ(ReadFile(log), "old\nnew\n");

  // A locked write is refused while a holder has the file and leaves it
  // whole; once the holder is gone it replaces the content, narrowing the
  // mode as a write in place does.
  ASSERT_EQ(chmod(log.c_str(), 0644), 0);
  {
    UniqueFd held = OpenLockedFile(log);
    ASSERT_TRUE(held.valid());
    // The lock must be taken before the file is emptied. In the other order the refused call would
    // already have destroyed the holder's content.
    EXPECT_FALSE(WriteFile(log, "dump", 0600, FileWrite::kInPlaceLocked));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFile(log), "old\nnew\n");
  }
  ASSERT_TRUE(WriteFile(log, "dump", 0600, FileWrite::kInPlaceLocked));
  EXPECT_EQ(ReadFile(log), "dump");
  // The mode was set to 0644 above, and the write asked for 0600, so the bits for group and others
  // are gone.
  EXPECT_EQ(ModeOf(log), 0600u);
}

TEST_F(FilesTest, FolderLockExcludesOthersUntilReleased) {
  // Another holder tries without waiting, through a descriptor of its own.
  auto others_can_lock = [&] {
    // A flock belongs to one opening of the folder, not to the process. A fresh open therefore
    // competes with the holder, where a duplicated descriptor would share its lock.
    UniqueFd other(open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // LOCK_NB makes the attempt return at once instead of waiting for ever on this same thread. A
    // lock that is obtained goes again when the descriptor closes on return.
    return flock(other.get(), LOCK_EX | LOCK_NB) == 0;
  };
  {
    FolderLock lock(dir_.path());
    ASSERT_TRUE(lock.locked());
    EXPECT_FALSE(others_can_lock());
  }
  EXPECT_TRUE(others_can_lock());

  // A folder that cannot be opened gives an object without a lock, so callers must ask locked()
  // before they rely on it.
  FolderLock missing(Path("missing"));
  EXPECT_FALSE(missing.locked());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace plat
