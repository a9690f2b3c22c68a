/*
 * Sends texts from a THWNDConnect client to a server and checks both the length Send returns and
 * the text that arrives. The two sides meet by a block name set with SetFileMap: activating the
 * server creates the block, and activating the client looks for it, so the server has to come
 * first. The early tests keep both ends on one thread; the later ones start hwnd_server as another
 * process and wait for its "ready" line before the client looks for the block.
 */
#include "sadata/HWNDConnect.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/remote_window.h"
#include "platform/shared_memory.h"
#include "testing/FixedClocks.h"
#include "testing/RunningPeer.h"
#include "testing/SharedMemoryRoot.h"

namespace {

using testing_gw::RunningPeer;

const std::string kServer = std::string(GW_BIN_DIR) + "/hwnd_server";

// A server on this thread that keeps what it receives.
class Receiver {
 public:
  // The handler is installed before activation, so no text can arrive without one. It captures
  // `this`, so a Receiver must stay where it was built: a copy's handler would still fill the
  // original.
  Receiver(const std::string& file_map, int32_t max_size) {
    fServer.SetServer(true);
    fServer.SetFileMap(file_map);
    fServer.SetMaxSize(max_size);
    fServer.OnServerRecv = [this](THWNDConnect* sender, const void* data, int32_t length) {
      EXPECT_EQ(sender, &fServer);
      fTexts.emplace_back(static_cast<const char*>(data), static_cast<size_t>(length));
    };
    fServer.SetActive(true);
  }

  THWNDConnect fServer;
  std::vector<std::string> fTexts;
};

// Activation reports nothing here, so callers check Active() afterwards.
void ActivateClient(THWNDConnect& client, const std::string& file_map) {
  client.SetFileMap(file_map);
  client.SetActive(true);
}

class HWNDConnectTest : public ::testing::Test {
 protected:
  // As a fixture member it outlives the servers and clients, which are locals of the test bodies.
  testing_gw::SharedMemoryRoot fRoot;
};

TEST_F(HWNDConnectTest, SendCutsTheTextToTheTextArea) {
  Receiver receiver("Monitor", 1024);
  ASSERT_TRUE(receiver.fServer.Active());
  THWNDConnect client;
  ActivateClient(client, "Monitor");
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(client.MaxSize(), 1024);

  std::string text(2000, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(client.Send(text.data(), 2000), 1024);
  EXPECT_EQ(client.Send(text.data(), -5), 0);
  EXPECT_EQ(client.Send(nullptr, 3), 3);  // no data: the block keeps what it holds
  // No message loop runs, so the texts have arrived by the time Send returns. The length -5 counts
  // as 0 and still delivers an empty text, which leaves the block's "abc..." for the null send to
  // show.
  EXPECT_EQ(receiver.fTexts, (std::vector<std::string>{text.substr(0, 1024), "", "abc"}));
  EXPECT_EQ(receiver.fServer.Send(text.data(), 3), -1);  // servers do not send
  EXPECT_TRUE(client.Active());
}

TEST_F(HWNDConnectTest, ClientWithoutABlockStaysInactiveUntilOneExists) {
  THWNDConnect client;
  ActivateClient(client, "Monitor");
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(client.Send("x", 1), -1);

  // A maximum size of 0 selects the default.
  Receiver receiver("Monitor", 0);
  EXPECT_EQ(receiver.fServer.MaxSize(), kHWNDConnectDefaultMaxSize);
  client.SetActive(true);
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(client.MaxSize(), kHWNDConnectDefaultMaxSize);
  client.SetMaxSize(10);  // a client's comes from the block
  EXPECT_EQ(client.MaxSize(), kHWNDConnectDefaultMaxSize);
  EXPECT_EQ(client.Send("x", 1), 1);
}

TEST_F(HWNDConnectTest, ChangingTheNameOfAnActiveServerMovesItsBlock) {
  Receiver receiver("Old", 16);
  receiver.fServer.SetFileMap("New");
  ASSERT_TRUE(receiver.fServer.Active());
  EXPECT_FALSE(plat::SharedMemory::Open("Old"));
  std::unique_ptr<plat::SharedMemory> block = plat::SharedMemory::Open("New");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 16u + kHWNDConnectHeaderSize);

  // A larger count than the text area holds reaches the handler cut to it.
  uint32_t window = 0;
  // The block begins with the server's window handle. Posting to it directly bypasses Send, which
  // would have cut the count itself, so the limit of 16 is the receiving side's.
  std::memcpy(&window, block->data(), sizeof(window));
  ASSERT_TRUE(plat::SendRemoteMessage(window, WM_HWNDCONNECT, 0, 5000, 5000, nullptr));
  ASSERT_EQ(receiver.fTexts.size(), 1u);
  EXPECT_EQ(receiver.fTexts[0].size(), 16u);
}

TEST_F(HWNDConnectTest, ServerInAnotherProcessReceivesUntilItHasGone) {
  RunningPeer server({kServer, "Monitor", "256", "2"});
  ASSERT_EQ(server.FirstLine(), "ready");
  THWNDConnect client;
  ActivateClient(client, "Monitor");
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(client.MaxSize(), 256);

  // The closing zero byte is part of the length: 9 characters and the zero make 10, 21 and the
  // zero make 22.
  const std::string first = std::string("-select 1") + '\0';
  const std::string second = std::string("+update t set a = '1'") + '\0';
  EXPECT_EQ(client.Send(first.data(), static_cast<int32_t>(first.size())), 10);
  EXPECT_EQ(client.Send(second.data(), static_cast<int32_t>(second.size())), 22);
  ASSERT_TRUE(server.process()->Wait(15000));
  EXPECT_EQ(server.process()->output(), "ready\nrecv 10 -select 1\nrecv 22 +update t set a = '1'\n");

  EXPECT_EQ(client.Send(first.data(), 3), -1);
  EXPECT_FALSE(client.Active());
}

TEST_F(HWNDConnectTest, ReceiverThatDoesNotTakeTheTextInTimeCountsAsGone) {
  testing_gw::FixedClocks clocks;
  RunningPeer server({kServer, "Monitor", "256", "1", "hang"});
  ASSERT_EQ(server.FirstLine(), "ready");
  THWNDConnect client;
  ActivateClient(client, "Monitor");
  ASSERT_TRUE(client.Active());

  int32_t sent = 0;
  clocks.AdvanceWhile([&] { sent = client.Send("x", 1); }, 1000);
  // A timeout ends as a vanished server does: -1, and the client turns inactive.
  EXPECT_EQ(sent, -1);
  EXPECT_FALSE(client.Active());
}

TEST_F(HWNDConnectTest, BlockOfAnotherUserIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  RunningPeer server(testing_gw::AsNobody({kServer, "Monitor", "256", "1"}));
  ASSERT_EQ(server.FirstLine(), "ready");
  THWNDConnect client;
  ActivateClient(client, "Monitor");
  // The "ready" line shows that the block exists, so its owner is what keeps the client inactive.
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(client.Send("x", 1), -1);
}

}  // namespace
