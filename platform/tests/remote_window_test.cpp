#include "platform/remote_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/last_error.h"
#include "testing/FixedClocks.h"
#include "testing/Process.h"
#include "testing/RunningPeer.h"
#include "testing/SharedMemoryRoot.h"

namespace plat {
namespace {

const std::string kPeer = std::string(GW_BIN_DIR) + "/shm_peer";

// The window id a peer announced ("id HEX"); 0 when it did not.
uint32_t PeerWindow(testing_gw::RunningPeer& peer) {
  const std::string line = peer.FirstLine();
  if (line.rfind("id ", 0) != 0) {
    ADD_FAILURE() << "peer said: " << line;
    return 0;
  }
  return static_cast<uint32_t>(std::strtoul(line.c_str() + 3, nullptr, 16));
}

// The last error of a send that must fail.
uint32_t SendFails(uint32_t window, uint32_t message, uint32_t timeout_ms = 5000) {
  LRESULT result = 0;
  if (SendRemoteMessage(window, message, 0, 21, timeout_ms, &result)) return ERROR_SUCCESS;
  return GetLastError();
}

class RemoteWindowTest : public ::testing::Test {
 protected:
  testing_gw::SharedMemoryRoot root_;
};

TEST_F(RemoteWindowTest, WindowOfAnotherProcessHandlesTheMessageUntilItIsGone) {
  testing_gw::RunningPeer peer({kPeer, "window"});
  const uint32_t window = PeerWindow(peer);
  ASSERT_NE(window, 0u);
  struct stat st;
  ASSERT_EQ(stat(root_.File(peer.FirstLine().replace(0, 3, "gw-window.")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  LRESULT result = 0;
  ASSERT_TRUE(SendRemoteMessage(window, 1025, 0, 21, 5000, &result)) << GetLastError();
  EXPECT_EQ(result, 42);

  // The window destroys itself; its server still answers, for a window gone.
  ASSERT_TRUE(SendRemoteMessage(window, 1026, 0, 0, 5000, nullptr)) << GetLastError();
  EXPECT_EQ(SendFails(window, 1025), ERROR_INVALID_WINDOW_HANDLE);
  // Then its process is gone too; so is any id nobody gave out.
  ASSERT_TRUE(peer.Kill());
  EXPECT_EQ(SendFails(window, 1025), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendFails(window + 1, 1025), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendFails(0, 1025), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(RemoteWindowTest, WindowThatDoesNotRunItsLoopTimesOut) {
  testing_gw::FixedClocks clocks;
  testing_gw::RunningPeer peer({kPeer, "window", "hang"});
  const uint32_t window = PeerWindow(peer);
  ASSERT_NE(window, 0u);

  uint32_t error = ERROR_SUCCESS;
  EXPECT_GE(clocks.AdvanceWhile([&] { error = SendFails(window, 1025, 5000); }), 5000u);
  EXPECT_EQ(error, ERROR_TIMEOUT);
}

TEST_F(RemoteWindowTest, WindowOfThisProcessIsCalledDirectly) {
  HWND hwnd = CreateMessageWindow([](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
    return message == 1025 ? lParam + 1 : 0;
  });
  std::unique_ptr<RemoteWindowServer> server = RemoteWindowServer::Create(hwnd);
  ASSERT_TRUE(server) << GetLastError();
  LRESULT result = 0;
  ASSERT_TRUE(SendRemoteMessage(server->id(), 1025, 0, 41, 5000, &result));
  EXPECT_EQ(result, 42);

  const uint32_t id = server->id();
  server.reset();
  EXPECT_EQ(SendFails(id, 1025), ERROR_INVALID_WINDOW_HANDLE);
  {
    // A folder whose socket paths would not fit a socket address.
    testing_gw::ScopedEnv deep("GW_SHM_ROOT", root_.File(std::string(100, 'd')));
    EXPECT_FALSE(RemoteWindowServer::Create(hwnd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  DestroyWindow(hwnd);
  EXPECT_FALSE(RemoteWindowServer::Create(hwnd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(RemoteWindowTest, PeersOfAnotherUserAreRefusedBothWays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  // A server of another user is not talked to.
  testing_gw::RunningPeer foreign(testing_gw::AsNobody({kPeer, "window"}));
  const uint32_t window = PeerWindow(foreign);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(SendFails(window, 1025), ERROR_ACCESS_DENIED);

  // Nor does a sender of another user reach our window, even through a
  // socket anybody may open.
  std::atomic<int> handled{0};
  HWND hwnd = CreateMessageWindow([&](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT {
    ++handled;
    return 0;
  });
  std::unique_ptr<RemoteWindowServer> server = RemoteWindowServer::Create(hwnd);
  ASSERT_TRUE(server);
  char hex[16];
  std::snprintf(hex, sizeof(hex), "%08x", server->id());
  ASSERT_EQ(chmod(root_.File(std::string("gw-window.") + hex).c_str(), 0666), 0);
  const testing_gw::ProcessResult sender =
      testing_gw::RunProcess(testing_gw::AsNobody({kPeer, "send", hex}), 10000);
  EXPECT_EQ(sender.out, "error " + std::to_string(ERROR_ACCESS_DENIED) + "\n") << sender.err;
  MSG msg;
  while (PeekMessage(msg, PM_REMOVE)) DispatchMessage(msg);
  EXPECT_EQ(handled, 0);
  server.reset();
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace plat
