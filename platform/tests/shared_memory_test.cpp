/*
 * Checks named shared memory blocks both through the SharedMemory calls and through the files that
 * stand for them, "gw-shm." plus the block's name in the fixture's folder. The tests follow a
 * block from creation through joining by name to its end, when the last holder lets go or has been
 * killed. Some need a second process, so they start the shm_peer program and wait for its "ready"
 * line before they touch its block. The parameterized part swaps or alters the file of a live
 * block and expects both Open and Create to refuse it.
 */
#include "platform/shared_memory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/last_error.h"
#include "testing/ParamName.h"
#include "testing/RunningPeer.h"
#include "testing/SharedMemoryRoot.h"

namespace plat {
namespace {

const std::string kPeer = std::string(GW_BIN_DIR) + "/shm_peer";

class SharedMemoryTest : public ::testing::Test {
 protected:
  // Looks at the folder directly, so it can see a file that Open would refuse or remove. lstat
  // does not follow links, so a symbolic link counts as present whatever it points to.
  bool Exists(const std::string& name) {
    struct stat st;
    return lstat(root_.File("gw-shm." + name).c_str(), &st) == 0;
  }

  testing_gw::SharedMemoryRoot root_;
};

TEST_F(SharedMemoryTest, BlockHasExactlyItsSizeAndIsSharedByName) {
  std::unique_ptr<SharedMemory> first = SharedMemory::Create("Block", 100);
  ASSERT_TRUE(first) << GetLastError();
  // The last error is how a caller tells a block it has just made from one it joined: success
  // here, ERROR_ALREADY_EXISTS for the second Create below.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  struct stat st;
  ASSERT_EQ(stat(root_.File("gw-shm.Block").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so the mode must be
  // 0600 and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::memcpy(first->data(), "hello", 5);

  std::unique_ptr<SharedMemory> again = SharedMemory::Create("Block", 100);
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(std::memcmp(again->data(), "hello", 5), 0);
  std::unique_ptr<SharedMemory> opened = SharedMemory::Open("Block");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 100u);

  // Joining needs the exact size: 101 against the existing 100 is refused rather than resized.
  EXPECT_FALSE(SharedMemory::Create("Block", 101));
  EXPECT_EQ(GetLastError(), ERROR_INCORRECT_SIZE);
  EXPECT_FALSE(SharedMemory::Create("Other", 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SharedMemory::Open("block"));  // names keep their case
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SharedMemoryTest, BlockLastsWhileAnyProcessHoldsIt) {
  testing_gw::RunningPeer peer({kPeer, "block", "Held", "64"});
  ASSERT_EQ(peer.FirstLine(), "ready");
  std::unique_ptr<SharedMemory> block = SharedMemory::Open("Held");
  ASSERT_TRUE(block) << GetLastError();
  ASSERT_EQ(block->size(), 64u);
  // Index 63 is the last byte of the 64. This test writes nothing, so the 'x' must come from the
  // peer.
  EXPECT_EQ(static_cast<char*>(block->data())[63], 'x');

  // The maker is gone; the block stays for us, and goes with us.
  ASSERT_TRUE(peer.Kill());
  // The temporary handle is dropped at the end of this statement, which leaves block as the last
  // holder for the reset below.
  EXPECT_TRUE(SharedMemory::Open("Held"));
  block.reset();
  EXPECT_FALSE(Exists("Held"));
  EXPECT_FALSE(SharedMemory::Open("Held"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SharedMemoryTest, BlockOfKilledHoldersCountsAsGone) {
  testing_gw::RunningPeer peer({kPeer, "block", "Left", "64"});
  ASSERT_EQ(peer.FirstLine(), "ready");
  ASSERT_TRUE(peer.Kill());
  // A killed process runs no cleanup, so the file is still there. Open has to notice that nobody
  // holds it, report it as not found and remove it.
  ASSERT_TRUE(Exists("Left"));

  EXPECT_FALSE(SharedMemory::Open("Left"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Exists("Left"));
  // A new maker is not bound by the old size.
  EXPECT_TRUE(SharedMemory::Create("Left", 32));
}

TEST_F(SharedMemoryTest, NamesThatLeaveTheFolderAreRefused) {
  // The explicit length 3 keeps the zero byte inside "a\0b"; without it the string would end at
  // "a", an ordinary name. The 300 characters exceed the 255 bytes that common file systems allow
  // in a file name.
  for (const std::string& name : {std::string(), std::string("a/b"), std::string(".."),
                                  std::string("a..b"), std::string("a\\b"), std::string("a\0b", 3),
                                  std::string(300, 'n')}) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(SharedMemory::Create(name, 8));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(SharedMemory::Open(name));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
}

// What stands at the name, made from a block of ours that this test holds.
struct UntrustedCase {
  const char* name;
  // Changes what stands at file and returns whether that worked; folder gives room for a second
  // file beside it.
  std::function<bool(const std::string& file, const std::string& folder)> make;
};

class UntrustedBlockTest : public SharedMemoryTest,
                           public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedBlockTest, IsRefused) {
  // Held to the end of the test, so a refusal cannot come from the block having no holder, which
  // would give ERROR_FILE_NOT_FOUND instead.
  std::unique_ptr<SharedMemory> held = SharedMemory::Create("Target", 16);
  ASSERT_TRUE(held);
  ASSERT_TRUE(GetParam().make(root_.File("gw-shm.Target"), root_.path()));

  EXPECT_FALSE(SharedMemory::Open("Target"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SharedMemory::Create("Target", 16));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UntrustedBlockTest,
    ::testing::Values(
        UntrustedCase{"GroupWritable", [](const std::string& file, const std::string&) {
                        return chmod(file.c_str(), 0620) == 0;
                      }},
        UntrustedCase{"WorldWritable", [](const std::string& file, const std::string&) {
                        return chmod(file.c_str(), 0606) == 0;
                      }},
        UntrustedCase{"SymbolicLink", [](const std::string& file, const std::string& folder) {
                        // The link leads to the genuine block with its owner and mode unchanged,
                        // so the link itself must be the ground for refusal.
                        return rename(file.c_str(), (folder + "/real").c_str()) == 0 &&
                               symlink((folder + "/real").c_str(), file.c_str()) == 0;
                      }},
        UntrustedCase{"Fifo", [](const std::string& file, const std::string&) {
                        // The mode is the usual 0600, so only the file type differs. A plain
                        // read-only open of a FIFO waits for a writer, so a hang here would also
                        // be a failure.
                        return unlink(file.c_str()) == 0 && mkfifo(file.c_str(), 0600) == 0;
                      }}),
    testing_gw::ParamName());

TEST_F(SharedMemoryTest, BlockOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  testing_gw::RunningPeer peer(testing_gw::AsNobody({kPeer, "block", "Foreign", "64"}));
  ASSERT_EQ(peer.FirstLine(), "ready");

  EXPECT_FALSE(SharedMemory::Open("Foreign"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SharedMemory::Create("Foreign", 64));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused file stays in place, unlike the abandoned block of a killed holder, which Open
  // removes.
  EXPECT_TRUE(Exists("Foreign"));
}

}  // namespace
}  // namespace plat
