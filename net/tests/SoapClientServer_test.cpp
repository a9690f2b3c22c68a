// libsoapclient.so as a late-bound caller uses it: registered with comreg
// into a temporary registry, created by its ProgID, initialised from a
// fake partner's service description on 127.0.0.1 and called by the
// operation's name.
#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>

#include "platform/com/com_client.h"
#include "platform/com/com_init.h"
#include "testing/ClassesRoot.h"
#include "testing/FakePartnerService.h"
#include "testing/Process.h"
#include "testing/TempDir.h"

namespace {

using plat::ComVariant;
using testing_gw::HttpTestReply;

const std::string kLibrary = SOAPCLIENT_LIBRARY;

// Each test starts from an empty registry of its own and a new partner. SetUp registers the
// library there, and TearDown checks that it has been unloaded again.
class SoapClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::CoInitialize(), plat::S_OK);
    // comreg runs as a separate process and finds the temporary registry through the environment
    // variable that `registry_` has set before SetUp runs.
    const testing_gw::ProcessResult r = testing_gw::RunProcess({std::string(GW_BIN_DIR) + "/comreg", kLibrary});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  void TearDown() override {
    // The test's local ComPtrs are gone by now, so the library should have no objects left and can
    // be unloaded. This has to happen before the check below.
    plat::CoFreeUnusedLibraries();
    // With RTLD_NOLOAD dlopen loads nothing and returns a handle only if the library is still in
    // the process. Such a handle counts as one more reference, which the dlclose gives back.
    void* handle = dlopen(kLibrary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(handle, nullptr) << "a client outlived its test";
    if (handle != nullptr) dlclose(handle);
    plat::CoUninitialize();
  }

  // Raises when the description cannot be read, which one test uses on purpose.
  static plat::ComPtr<plat::IDispatch> NewClient(const std::string& wsdl) {
    plat::ComPtr<plat::IDispatch> client = plat::CreateOleObject("MSSOAP.SoapClient");
    plat::OleInvoke(client.Get(), "mssoapinit", plat::DISPATCH_METHOD, {ComVariant(wsdl)});
    return client;
  }
  // KESTOService is no fixed member of the object: its name is looked up at run time among the
  // operations of the description read by mssoapinit.
  static std::string Call(plat::IDispatch* client, const std::string& text) {
    return plat::Utf8FromBstr(
        plat::OleInvoke(client, "KESTOService", plat::DISPATCH_METHOD, {ComVariant(text)}).Get().bstrVal);
  }
  // The message of the EOleException `call` raises.
  template <class F>
  static std::string Failure(F&& call) {
    // An exception of another type is not caught here and fails the test. When nothing is raised,
    // the empty result also fails the callers' comparisons.
    try {
      call();
    } catch (const plat::EOleException& e) {
      EXPECT_EQ(e.ErrorCode(), plat::E_FAIL) << e.what();
      EXPECT_EQ(e.Source(), "MSSOAP.SoapClient");
      return e.what();
    }
    ADD_FAILURE() << "no EOleException";
    return "";
  }

  // The order matters: `registry_` takes its path from `tmp_`, so the directory must be created
  // first and is removed last.
  testing_gw::TempDir tmp_;
  testing_gw::ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  testing_gw::FakePartnerService partner_;
};

TEST_F(SoapClientServerTest, ACallCarriesTheTextsBothWaysAsTheyAre) {
  EXPECT_NE(testing_gw::ClassesRootValue("MSSOAP.SoapClient\\CLSID"), "(missing)");
  // The text holds markup characters, a tab and CR LF. An XML parser turns a literal CR LF into a
  // plain LF, so the text arrives unchanged only if its line ends are sent in a form that survives
  // parsing. In the answer "&amp;" must stay as it is and not be decoded once too often.
  const std::string request = "<?xml version=\"1.0\"?>\r\n<KESTORequest>\r\n\t<UserID>a&b <'c\"></UserID>\r\n</KESTORequest>";
  const std::string answer = "<?xml version=\"1.0\"?>\r\n<KESTOResponse><ErrorDesc>NA &amp; more</ErrorDesc></KESTOResponse>";
  partner_.SetReplies({partner_.Answer(answer)});
  plat::ComPtr<plat::IDispatch> client = NewClient(partner_.WsdlUrl());
  // Read before anything is set, so these are the defaults, in milliseconds.
  EXPECT_EQ(plat::OleInvoke(client.Get(), "ConnectTimeout", plat::DISPATCH_PROPERTYGET).Get().lVal, 30000);
  EXPECT_EQ(plat::OleInvoke(client.Get(), "Timeout", plat::DISPATCH_PROPERTYGET).Get().lVal, 300000);

  EXPECT_EQ(Call(client.Get(), request), answer);
  ASSERT_EQ(partner_.Calls().size(), 1u);
  const testing_gw::PartnerCall call = partner_.Calls()[0];
  EXPECT_EQ(call.request_text, request);
  EXPECT_EQ(call.soap.soap_action, "\"urn:kesto#KESTOService\"");
  EXPECT_EQ(call.soap.request.raw.rfind("POST /kesto HTTP/1.1\r\n", 0), 0u);
  // The description is fetched once, by mssoapinit; the call does not ask for it again.
  EXPECT_EQ(partner_.WsdlRequests(), 1u);
}

// Each failure is the call's, in words naming the cause, and nothing is
// sent again.
TEST_F(SoapClientServerTest, FaultsAndErrorAnswersFailTheCallOnce) {
  struct Case {
    const char* fault;
    HttpTestReply reply;
    std::string message;
  } cases[] = {
      {"a SOAP fault", testing_gw::SoapFaultReply("Server", "Partner database down"),
       "The service answered with a fault (soap:Server): Partner database down"},
      {"a 500 without a fault", HttpTestReply::Answer(500, "<html>broken</html>"),
       "The service answered HTTP 500 Internal Server Error"},
      {"an answer that is no envelope", HttpTestReply::Answer(200, "<html>login</html>"),
       "The service's answer is not a SOAP envelope"},
  };
  // The replies are queued in the order of the cases and all go to one client, which must
  // therefore remain usable after each failed call.
  std::vector<HttpTestReply> replies;
  for (const Case& c : cases) replies.push_back(c.reply);
  partner_.SetReplies(replies);
  plat::ComPtr<plat::IDispatch> client = NewClient(partner_.WsdlUrl());
  size_t calls = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Failure([&] { Call(client.Get(), "<KESTORequest/>"); }), c.message) << c.fault;
    // A repeated request would raise the count by two and also use up the next case's reply.
    EXPECT_EQ(partner_.Calls().size(), ++calls) << c.fault;
  }
}

TEST_F(SoapClientServerTest, DescriptionsThatCannotServeFailNamingWhy) {
  plat::ComPtr<plat::IDispatch> client = plat::CreateOleObject("MSSOAP.SoapClient");
  // Fetches whatever description the partner offers at that moment, so the same client is tried
  // again after each SetWsdl.
  const auto init = [&] {
    plat::OleInvoke(client.Get(), "mssoapinit", plat::DISPATCH_METHOD, {ComVariant(partner_.WsdlUrl())});
  };
  partner_.SetWsdl(HttpTestReply::Answer(200, "Service temporarily unavailable"));
  // Only the beginning is compared, because the parser's own words follow it.
  EXPECT_EQ(Failure(init).find("The service description at " + partner_.WsdlUrl() + " is not XML: "), 0u);
  partner_.SetWsdl(HttpTestReply::Answer(404, "gone"));
  EXPECT_EQ(Failure(init), "The service description at " + partner_.WsdlUrl() + " answered HTTP 404 Not Found");
  EXPECT_EQ(Failure([&] { plat::OleInvoke(client.Get(), "mssoapinit", plat::DISPATCH_METHOD, {ComVariant("kesto.wsdl")}); })
                .find("Cannot read the service description: "),
            0u);

  // A description without the operation: the caller's late binding finds
  // no such member, and nothing is sent.
  testing_gw::FakePartnerService other({.operation = "OtherService"});
  plat::ComPtr<plat::IDispatch> initialised = NewClient(other.WsdlUrl());
  // Failure() does not fit here: the name lookup fails before any call is made, and that error is
  // checked as an EOleSysError with its own text.
  try {
    Call(initialised.Get(), "<KESTORequest/>");
    ADD_FAILURE() << "called an operation the description lacks";
  } catch (const plat::EOleSysError& e) {
    EXPECT_STREQ(e.what(), "Unknown name. (KESTOService)");
  }
  EXPECT_TRUE(other.Calls().empty());
}

TEST_F(SoapClientServerTest, AnUnreachablePartnerFailsTheCall) {
  // The client must have its description before the partner stops; otherwise mssoapinit would fail
  // instead of the call, as the last check shows.
  plat::ComPtr<plat::IDispatch> client = NewClient(partner_.WsdlUrl());
  partner_.Stop();
  const std::string message = Failure([&] { Call(client.Get(), "<KESTORequest/>"); });
  EXPECT_EQ(message.find("The call of KESTOService failed: "), 0u) << message;
  EXPECT_NE(message.find(partner_.ServiceUrl()), std::string::npos) << message;
  EXPECT_EQ(Failure([&] { NewClient(partner_.WsdlUrl()); }).find("Cannot read the service description: "), 0u);
}

TEST_F(SoapClientServerTest, APartnerThatNeverAnswersEndsWithinTheTimeout) {
  partner_.SetReplies({HttpTestReply::Silence()});
  plat::ComPtr<plat::IDispatch> client = NewClient(partner_.WsdlUrl());
  plat::OleInvoke(client.Get(), "Timeout", plat::DISPATCH_PROPERTYPUT, {ComVariant(300)});
  const auto start = std::chrono::steady_clock::now();
  const std::string message = Failure([&] { Call(client.Get(), "<KESTORequest/>"); });
  // Generous for a 300 ms time-out on a busy machine, yet far below the default of 300 s, so a
  // setting that was ignored would show.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(message.find("total time-out of 300 ms"), std::string::npos) << message;
  // The request did reach the partner, so the time ran out while waiting for the answer, and it
  // was not sent again.
  EXPECT_EQ(partner_.Calls().size(), 1u);

  // An abort, even one that comes before the call, fails it at once.
  plat::OleInvoke(client.Get(), "Abort", plat::DISPATCH_METHOD);
  EXPECT_NE(Failure([&] { Call(client.Get(), "<KESTORequest/>"); }).find("Request aborted"), std::string::npos);
  // The count is still 1: the aborted call never got as far as the partner.
  EXPECT_EQ(partner_.Calls().size(), 1u);
}

}  // namespace
