/*
 * Checks a mutex shared by name: repeated waits by its owner, the time-out, the hand-over from a
 * killed process, and release on closing. Ownership belongs to a thread, so the ownership tests
 * wait on the test thread and then probe with TryFromOtherThread from a second one.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/last_error.h"
#include "testing/BoundedThread.h"
#include "testing/FixedClocks.h"
#include "testing/RunningPeer.h"
#include "testing/SharedMemoryRoot.h"

namespace plat {
namespace {

using testing_gw::BoundedThread;

const std::string kPeer = std::string(GW_BIN_DIR) + "/shm_peer";

// What a wait of another thread on `mutex` gives at once.
uint32_t TryFromOtherThread(NamedMutex& mutex) {
  uint32_t result = WAIT_FAILED;
  BoundedThread other([&] {
    result = mutex.Wait(0);
    // The probe gives back what it took, so the mutex stays as free as it was found.
    if (result == WAIT_OBJECT_0) mutex.Release();
  });
  other.Join();
  return result;
}

class NamedMutexTest : public ::testing::Test {
 protected:
  testing_gw::SharedMemoryRoot root_;
};

TEST_F(NamedMutexTest, OwnerMayWaitAgainAndReleasesAsOften) {
  std::unique_ptr<NamedMutex> mutex = NamedMutex::Create("Guard");
  ASSERT_TRUE(mutex) << GetLastError();
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  std::unique_ptr<NamedMutex> same = NamedMutex::Create("Guard");
  ASSERT_TRUE(same);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  EXPECT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(same->Wait(0), WAIT_OBJECT_0);  // one mutex, whichever object
  EXPECT_EQ(TryFromOtherThread(*mutex), WAIT_TIMEOUT);
  // Two waits need two releases: this one takes the count from 2 to 1, so the probe still times
  // out; the next, through the other object, frees it.
  EXPECT_TRUE(mutex->Release());
  EXPECT_EQ(TryFromOtherThread(*mutex), WAIT_TIMEOUT);
  EXPECT_TRUE(same->Release());
  EXPECT_EQ(TryFromOtherThread(*mutex), WAIT_OBJECT_0);

  EXPECT_FALSE(mutex->Release());
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_FALSE(NamedMutex::Open("Other"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedMutexTest, WaitEndsWhenTheMessageClockPassesTheTimeOut) {
  testing_gw::FixedClocks clocks;
  std::unique_ptr<NamedMutex> mutex = NamedMutex::Create("Slow");
  ASSERT_TRUE(mutex);
  ASSERT_EQ(mutex->Wait(0), WAIT_OBJECT_0);

  uint32_t result = WAIT_FAILED;
  // The wait must run on a thread other than this one, because the owner's own wait would succeed
  // at once instead of timing out.
  EXPECT_GE(clocks.AdvanceWhile([&] { result = mutex->Wait(5000); }), 5000u);
  EXPECT_EQ(result, WAIT_TIMEOUT);
  EXPECT_TRUE(mutex->Release());
}

TEST_F(NamedMutexTest, MutexOfAKilledOwnerComesAbandoned) {
  testing_gw::RunningPeer peer({kPeer, "mutex", "Watchdog"});
  // The peer's line comes first, so that Open and Wait don't run before it owns the mutex.
  ASSERT_EQ(peer.FirstLine(), "locked");
  std::unique_ptr<NamedMutex> mutex = NamedMutex::Open("Watchdog");
  ASSERT_TRUE(mutex) << GetLastError();
  EXPECT_EQ(mutex->Wait(0), WAIT_TIMEOUT);

  ASSERT_TRUE(peer.Kill());
  EXPECT_EQ(mutex->Wait(0), WAIT_ABANDONED);
  EXPECT_EQ(TryFromOtherThread(*mutex), WAIT_TIMEOUT);  // the abandoned wait owns it
  EXPECT_TRUE(mutex->Release());
  // Abandonment is reported once; after a release the mutex behaves normally again.
  EXPECT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  EXPECT_TRUE(mutex->Release());
}

TEST_F(NamedMutexTest, ClosingReleasesWhatTheThreadOwns) {
  // Stays open so that the mutex can still be probed after the owning object is gone.
  std::unique_ptr<NamedMutex> keeper = NamedMutex::Create("Closed");
  std::unique_ptr<NamedMutex> mutex = NamedMutex::Open("Closed");
  ASSERT_TRUE(keeper && mutex);
  ASSERT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  ASSERT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  mutex.reset();
  EXPECT_EQ(TryFromOtherThread(*keeper), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace plat
