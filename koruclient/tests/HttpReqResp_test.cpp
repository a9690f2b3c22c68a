// The library's HTTP transport against the loopback test server: the
// request as it goes out, answers of any status, the receive time-out of
// the request (or its default) on a fake clock, and failures that name
// the address and the action but never the request's body.
#include "koruclient/core/HttpReqResp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "koruclient/core/ServiceUrl.h"
#include "platform/clock.h"
#include "testing/BoundedThread.h"
#include "testing/FixedClocks.h"
#include "testing/HttpTestServer.h"
#include "testing/ParamName.h"

namespace koruclient {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing_gw::HttpRepliesInTurn;
using testing_gw::HttpTestReply;
using testing_gw::HttpTestServer;

TSoapHttpRequest Request(const std::string& url) {
  TSoapHttpRequest request;
  request.fUrl = url;
  request.fUserAgent = "KoruClient SOAP 1.0.0.56";
  request.fHeaders = {{"SOAPAction", "\"urn:pay/Authorise\""}, {"Content-Type", "text/xml"}};
  request.fBody = "<Authorise><Password>secret-body</Password></Authorise>";
  return request;
}

TEST(HttpReqRespTest, PostsOnceAndReturnsEveryAnswerAsItStands) {
  HttpTestServer server;
  server.SetScript(
      HttpRepliesInTurn({HttpTestReply::Answer(404, "not here"), HttpTestReply::Answer(500, "fault")}));
  THTTPReqResp transport;
  const TSoapHttpAnswer missing = transport.Post(Request(server.Url("/soap")));
  EXPECT_EQ(missing.fStatus, 404);
  EXPECT_EQ(missing.fBody, "not here");
  EXPECT_EQ(transport.Post(Request(server.Url("/soap"))).fStatus, 500);

  const std::vector<testing_gw::HttpTestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const testing_gw::HttpTestRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/soap");
  EXPECT_EQ(sent.Header("User-Agent"), "KoruClient SOAP 1.0.0.56");
  EXPECT_EQ(sent.Header("Accept"), "text/xml");
  EXPECT_EQ(sent.raw.find("*/*"), std::string::npos);
  EXPECT_EQ(sent.Header("SOAPAction"), "\"urn:pay/Authorise\"");
  EXPECT_EQ(sent.Header("Content-Type"), "text/xml");
  EXPECT_LT(sent.raw.find("\r\nSOAPAction:"), sent.raw.find("\r\nContent-Type:"));
  EXPECT_EQ(sent.body, "<Authorise><Password>secret-body</Password></Authorise>");
}

struct ReceiveCase {
  const char* name;
  uint32_t receive_ms;  // as the registry gives it; 0 for the default
  uint64_t limit_ms;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class HttpReqRespReceive : public testing::TestWithParam<ReceiveCase> {};

// The fake clock moves only when the test says so: the call must stand
// until the limit is reached, then fail at once.
TEST_P(HttpReqRespReceive, SilentServerFailsTheCallAtTheLimit) {
  const ReceiveCase& c = GetParam();
  HttpTestServer server;
  server.SetScript(HttpRepliesInTurn({HttpTestReply::Silence()}));
  plat::FakeClock clock;
  THTTPReqResp transport(clock);
  TSoapHttpRequest request = Request(server.Url("/soap"));
  request.fTimeouts.fReceiveTimeout = c.receive_ms;
  std::optional<std::string> failure;
  std::atomic<bool> done = false;
  testing_gw::BoundedThread call([&] {
    try {
      transport.Post(request);
    } catch (const ESOAPHTTPException& e) {
      failure = e.Message();
    }
    done = true;
  });
  ASSERT_TRUE(server.WaitForRequests(1));
  clock.Advance(c.limit_ms - 1);
  ASSERT_TRUE(testing_gw::ClockReadAgain(clock));  // the client has looked at the new time
  EXPECT_FALSE(done);
  clock.Advance(1);
  call.Join();
  ASSERT_TRUE(failure.has_value());
  EXPECT_THAT(*failure, HasSubstr("receive time-out of " + std::to_string(c.limit_ms) + " ms"));
  EXPECT_THAT(*failure, HasSubstr(" - URL:" + server.Url("/soap") + " - SOAPAction:\"urn:pay/Authorise\""));
  EXPECT_THAT(*failure, Not(HasSubstr("secret-body")));
  EXPECT_EQ(server.Requests().size(), 1u);
}

const ReceiveCase kReceiveCases[] = {
    {"FromTheRegistry", 5000, 5000},
    {"DefaultForZero", 0, 30000},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpReqRespReceive, testing::ValuesIn(kReceiveCases),
                         testing_gw::ParamName());

}  // namespace
}  // namespace koruclient
