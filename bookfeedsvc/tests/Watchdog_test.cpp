// The watchdog block as the watchdog sees it: its bytes after registration
// and notifications, and a mutex the watchdog holds too long or leaves
// abandoned.
#include "bookfeedsvc/KestoGuardTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bookfeedsvc/tests/BookfeedTest.h"
#include "platform/process_args.h"
#include "platform/shared_memory.h"
#include "testing/RunningPeer.h"
#include "testing/SharedMemoryRoot.h"

namespace bookfeed_test {
namespace {

const std::string kPeer = std::string(GW_BIN_DIR) + "/shm_peer";

uint32_t UInt32At(const plat::SharedMemory& block, size_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(block.data()) + offset;
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

class WatchdogTest : public BookfeedTest {
 protected:
  // The block as the watchdog opens it.
  std::unique_ptr<plat::SharedMemory> Block() {
    std::unique_ptr<plat::SharedMemory> block = plat::SharedMemory::Open("KestoGatewayExchange");
    EXPECT_TRUE(block);
    return block;
  }
  // The value of the "Notify (n)" lines, in order.
  std::vector<uint32_t> Notified() const {
    std::vector<uint32_t> values;
    for (const std::string& line : log_.lines())
      if (line.rfind("Notify (", 0) == 0) values.push_back(static_cast<uint32_t>(std::stoul(line.substr(8))));
    return values;
  }

  testing_gw::SharedMemoryRoot shm_;
};

TEST_F(WatchdogTest, RegistrationAndNotificationsWriteTheirFields) {
  // The two ends of the draw.
  std::vector<uint32_t> draws = {0, 99999999};
  TKestoGuardMemMap guard(true, [&](uint32_t count) {
    EXPECT_EQ(count, 100000000u);
    const uint32_t value = draws.front();
    draws.erase(draws.begin());
    return value;
  });
  std::unique_ptr<plat::SharedMemory> block = Block();
  ASSERT_TRUE(block);
  ASSERT_EQ(block->size(), 1040u);
  EXPECT_EQ(UInt32At(*block, 0), plat::GetCurrentProcessId());
  EXPECT_STREQ(static_cast<const char*>(block->data()) + 4, "bookfeedsvc");
  EXPECT_EQ(UInt32At(*block, 1032), 0u);
  EXPECT_EQ(UInt32At(*block, 1036), 0u);

  // What the watchdog writes at 1032 stays; each notification writes its draw.
  static_cast<uint8_t*>(block->data())[1032] = 0x5A;
  ASSERT_TRUE(guard.Notify());
  ASSERT_TRUE(guard.Notify());
  EXPECT_EQ(Notified(), (std::vector<uint32_t>{0, 99999999}));
  EXPECT_EQ(UInt32At(*block, 1036), 99999999u);
  EXPECT_EQ(UInt32At(*block, 1032), 0x5Au);
  EXPECT_EQ(UInt32At(*block, 0), plat::GetCurrentProcessId());
}

TEST_F(WatchdogTest, AMutexHeldTooLongSkipsTheNotification) {
  TKestoGuardMemMap guard(true);
  testing_gw::RunningPeer watchdog({kPeer, "mutex", "KestoGatewayExchange__mutex"});
  ASSERT_EQ(watchdog.FirstLine(), "locked");
  log_.Clear();
  clocks_.AdvanceWhile([&] { guard.Notify(); });
  // Once for the notification's own lock, once for its read.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Lock failed: WAIT_TIMEOUT", "Lock failed: WAIT_TIMEOUT"}));
  EXPECT_EQ(UInt32At(*Block(), 1036), 0u);
}

TEST_F(WatchdogTest, AMutexWhoseOwnerDiedIsGivenBackAndTheNotificationWritten) {
  TKestoGuardMemMap guard(true);
  {
    testing_gw::RunningPeer watchdog({kPeer, "mutex", "KestoGatewayExchange__mutex"});
    ASSERT_EQ(watchdog.FirstLine(), "locked");
    ASSERT_TRUE(watchdog.Kill());
  }
  log_.Clear();
  ASSERT_TRUE(guard.Notify());
  EXPECT_EQ(log_.lines()[0], "Lock failed: WAIT_ABANDONED");
  ASSERT_EQ(Notified().size(), 1u);
  EXPECT_EQ(UInt32At(*Block(), 1036), Notified()[0]);
}

}  // namespace
}  // namespace bookfeed_test
