// The request framework against a partner service on 127.0.0.1, through
// the SOAP client library created by its ProgID: answers, empty answers
// retried, failures that are not, and the dumps.
#include "bookfeedsvc/rBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ado/connection_string.h"
#include "bookfeedsvc/KESTOGwFuncs.h"
#include "bookfeedsvc/dBase.h"
#include "bookfeedsvc/tests/BookfeedTest.h"
#include "kivlib/kivRegOptions.h"
#include "platform/com/com_init.h"
#include "platform/com/com_create.h"
#include "testing/FakePartnerService.h"
#include "testing/Process.h"
#include "testing/SaDatabase.h"
#include "vcl/Exception.h"

namespace bookfeed_test {
namespace {

namespace fs = std::filesystem;
using testing_gw::HttpTestReply;

// SetUp hands this path to comreg and TearDown hands it to dlopen, so that the unload check looks
// at the very library that was registered.
const std::string kLibrary = SOAPCLIENT_LIBRARY;
// The dump names are compared whole, so these tests hold only while the time used for naming
// stands at this second.
constexpr char kStamp[] = "2024_03_05_07_08_09__";

// Writes a row for every answer it processes, so that a test sees whether
// the database was touched.
class TTestRequest : public TBaseKestoRequest {
 public:
  // The two names go into the file names of the dumps: "A" ends up in "A request.xml" and "B" in
  // "B responce.xml".
  TTestRequest() {
    RequestDumpName = "A";
    ResponseDumpName = "B";
  }
  // The count rises before the insert, so a call shows even in a test that leaves Dm null. The
  // inserted row is a second witness, seen from the database side.
  bool ProcessResponse() override {
    ++fProcessed;
    if (Dm != nullptr) Dm->Execute("insert into dorvik.kesto_booking (JobID, JobVersion) values ('1', 1)");
    return true;
  }
  // Adds up over repeated Execute calls on the same object, which lets the failure test check it
  // once after its last case.
  int fProcessed = 0;
};

// Registers the SOAP client library and points the options at partner_ before a test, and checks
// afterwards that the library has left the process. A test scripts the replies of partner_, runs
// request_, then compares the calls received, the log and the collected alerts.
class RequestTest : public BookfeedTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::CoInitialize(), plat::S_OK);
    // Registration runs in a process of its own, so it does not load the library into this one,
    // where TearDown expects it to be gone.
    const testing_gw::ProcessResult r = testing_gw::RunProcess({std::string(GW_BIN_DIR) + "/comreg", kLibrary});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    SetString("KestoSoapAddress", partner_.WsdlUrl());
    SetString("KestoUserID", "gateway");
    // The "&" is there on purpose: the password has to be escaped to fit into the XML request, and
    // the first test looks for "&amp;".
    SetString("KestoPassword", "s3cret&pw");
    SetString("KestoSupplier", "DRV");
    std::string tmpl;
    ASSERT_TRUE(LoadResourceText("XML_R_A", tmpl, false));
    // The options must be set by now, because the template takes the password from them.
    request_.Request = FillRequestTemplate(tmpl, "", 0);
    // Drops what the preparation logged, so that the tests see the lines of the request alone.
    log_.Clear();
  }
  void TearDown() override {
    // The time-outs are process-wide and one failure case shortens them to 300 ms; without this
    // reset they would carry over into later tests.
    KestoSoapTimeouts = TKestoSoapTimeouts();
    // Has to come before the check below: COM keeps a library loaded after its last object is
    // released until it is asked to free the unused ones.
    plat::CoFreeUnusedLibraries();
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is still in the process, so
    // null is the wanted outcome. A handle that does come back counts as a reference and is closed
    // again.
    void* handle = dlopen(kLibrary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(handle, nullptr) << "a SOAP client outlived its request";
    if (handle != nullptr) dlclose(handle);
    plat::CoUninitialize();
  }

  // The lines of the log from the first that holds `first` on.
  std::vector<std::string> LinesFrom(const std::string& first) const {
    std::vector<std::string> lines = log_.lines();
    // If no line holds `first`, the search ends at the end of the list and the result is empty, so
    // a comparison with expected lines fails instead of reading past the end.
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(first) != std::string::npos; });
    return std::vector<std::string>(it, lines.end());
  }

  testing_gw::FakePartnerService partner_;
  TTestRequest request_;
};

TEST_F(RequestTest, AnAnswerIsProcessedAndBothTextsAreDumped) {
  // The CR LF inside the answer shows that line ends survive the way into Response and into the
  // dump.
  const std::string answer = "<?xml version=\"1.0\"?>\r\n<KESTOResponse><Request>AvailableJobs</Request></KESTOResponse>";
  partner_.SetReplies({partner_.Answer(answer)});
  EXPECT_TRUE(request_.Execute());
  EXPECT_EQ(request_.fProcessed, 1);
  EXPECT_EQ(request_.Response, answer);

  // RetryNumber 0 counts as one attempt and is stored back as 1.
  EXPECT_TRUE(log_.Has("Setting default RetryNumber value"));
  EXPECT_EQ(RegOptions->GetInteger("RetryNumber"), 1);
  // An ASSERT, since the next line indexes the first call and must not run on an empty list.
  ASSERT_EQ(partner_.Calls().size(), 1u);
  EXPECT_EQ(partner_.Calls()[0].request_text, request_.Request);
  EXPECT_NE(request_.Request.find("<Password>s3cret&amp;pw</Password>"), std::string::npos);
  // The list runs to the end of the log, so an additional line after the final one fails the test
  // as well.
  EXPECT_EQ(LinesFrom("Sending request"),
            (std::vector<std::string>{"Sending request",
                                      "\tInitializing SOAP client (URL: \"" + partner_.WsdlUrl() + "\")",
                                      "\tReceived responce " + std::to_string(answer.size()) + " bytes",
                                      "Sending request finished (Success)"}));

  // The dumps beside the program, the password masked, for the owner only.
  const std::string request_dump = std::string(kStamp) + "A request.xml";
  const std::string response_dump = std::string(kStamp) + "B responce.xml";
  // The whole folder is compared, so a third file would fail the test too.
  EXPECT_EQ(FilesIn("dump"), (std::vector<std::string>{request_dump, response_dump}));
  // Only the dump is masked; the partner received the request with the real password, as checked
  // above.
  EXPECT_EQ(FileBeside("dump/" + request_dump), MaskPassword(request_.Request));
  EXPECT_NE(FileBeside("dump/" + request_dump).find("<Password>********</Password>"), std::string::npos);
  EXPECT_EQ(FileBeside("dump/" + response_dump), answer);
  // Compared for equality, so one permission bit for the group or for others is enough to fail.
  EXPECT_EQ(fs::status(tmp_.File("gw/dump/" + request_dump)).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // The plain and the escaped password both begin with these letters, so one search covers the two
  // forms.
  EXPECT_FALSE(log_.Contains("s3cret"));
}

TEST_F(RequestTest, EmptyAnswersAreRetriedUntilNoAttemptIsLeft) {
  // The number counts all attempts, the first included: 3 means three calls, with "2 retries left"
  // after the first and "1 retries left" after the second.
  SetDword("RetryNumber", 3);
  partner_.SetReplies({partner_.Answer(""), partner_.Answer(""), partner_.Answer("")});
  // Running out of attempts is reported by the return value, not by an exception.
  EXPECT_FALSE(request_.Execute());
  EXPECT_EQ(request_.fProcessed, 0);
  EXPECT_EQ(partner_.Calls().size(), 3u);
  std::vector<std::string> warnings;
  // rfind with position 0 matches only at the start of the line. The collected warnings are
  // compared as a whole, which fixes their order and number.
  for (const std::string& line : log_.lines())
    if (line.rfind("WARNING: ", 0) == 0) warnings.push_back(line);
  EXPECT_EQ(warnings, (std::vector<std::string>{"WARNING: Unable to send request", "WARNING: Retrying 1 (2 retries left)",
                                                "WARNING: Unable to send request", "WARNING: Retrying 2 (1 retries left)",
                                                "WARNING: Unable to send request", "WARNING: No more retries left"}));
  EXPECT_TRUE(log_.Has("\tReceived responce 0 bytes"));
  EXPECT_TRUE(log_.Has("Sending request finished (Failure)"));
  // Empty answers raise no alert, unlike the failures of the call in the next test.
  EXPECT_TRUE(AlertEmail->Collected().empty());
}

// Every failure of the call itself ends the request at once, named in the
// log and in an alert; nothing is sent again and nothing reaches the
// database.
TEST_F(RequestTest, FailuresOfTheCallAreRaisedOnceAndNamed) {
  const std::string database = testing_gw::MakeSaDatabase(tmp_, "dorvik.db");
  TdmBase dm;
  dm.SetParams(database, "dbsrv", testing_gw::kSaUser, testing_gw::kSaPassword);
  ASSERT_TRUE(dm.Open());
  ASSERT_TRUE(dm.Execute("create table kesto_booking (JobID varchar(20), JobVersion integer)"));
  request_.Dm = &dm;
  // With three attempts allowed, a single call in a case proves that the failure was not retried.
  SetDword("RetryNumber", 3);

  testing_gw::FakePartnerService without_operation({.operation = "OtherService"});
  testing_gw::FakePartnerService gone;
  // The address is taken while the service still runs; after Stop it is well formed but nobody
  // answers there.
  const std::string gone_url = gone.WsdlUrl();
  gone.Stop();
  // The order of the cases matters, because what one arranges stays in force for the next. Once
  // the description of partner_ is spoilt, the later cases move the address elsewhere, and the
  // last one replaces it with a number. A case that fails before the operation is called expects 0
  // calls.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* class_name;
    std::string message;  // a part of it
    size_t calls;         // of partner_
  } cases[] = {
      {"a SOAP fault", [&] { partner_.SetReplies({testing_gw::SoapFaultReply("Server", "Database down")}); },
       "EOleException", "The service answered with a fault (soap:Server): Database down", 1},
      {"an HTTP error", [&] { partner_.SetReplies({HttpTestReply::Answer(500, "broken")}); }, "EOleException",
       "The service answered HTTP 500 Internal Server Error", 1},
      {"a partner that never answers",
       [&] {
         KestoSoapTimeouts.TotalMs = 300;
         partner_.SetReplies({HttpTestReply::Silence()});
       },
       "EOleException", "total time-out of 300 ms", 1},
      {"a description that is not XML", [&] { partner_.SetWsdl(HttpTestReply::Answer(200, "Maintenance")); },
       "EOleException", "The service description at " + partner_.WsdlUrl() + " is not XML", 0},
      {"a description without the operation", [&] { SetString("KestoSoapAddress", without_operation.WsdlUrl()); },
       "EOleSysError", "Unknown name. (KESTOService)", 0},
      {"an unreachable partner", [&] { SetString("KestoSoapAddress", gone_url); }, "EOleException",
       "Cannot read the service description: ", 0},
      {"an address of the wrong type", [&] { SetDword("KestoSoapAddress", 1); }, "ERegistryException",
       "Registry value \"KestoSoapAddress\" of key \"HKEY_LOCAL_MACHINE" + RegProgramPath + "\" is REG_DWORD, not REG_SZ",
       0},
  };
  // Calls() keeps growing over the cases, so the expected total is summed up: 1, 2, 3, and then it
  // stays at 3.
  size_t calls = 0;
  for (const Case& c : cases) {
    // Without this, the lines of an earlier failure could satisfy the checks of this case.
    log_.Clear();
    c.arrange();
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
      request_.Execute();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const vcl::Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.class_name) << c.what;
      message = e.what();
    }
    // Far above the 300 ms set for the silent partner, yet low enough to notice a time-out that is
    // not applied.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    calls += c.calls;
    EXPECT_EQ(partner_.Calls().size(), calls) << c.what;
    EXPECT_TRUE(log_.Contains(" Exception \"" + std::string(c.class_name) + "\" (" + message + ")")) << c.what;
    EXPECT_TRUE(log_.Has("Sending request finished (Failure)")) << c.what;
    EXPECT_FALSE(log_.Contains("WARNING: Retrying")) << c.what;
    // The alerts are not cleared between cases, so each is recognised by its class name and
    // message.
    EXPECT_NE(AlertEmail->Collected().find("ERROR: exception while sending request " + std::string(c.class_name) +
                                           " \"" + message + "\""),
              std::string::npos)
        << c.what;
  }
  EXPECT_EQ(request_.fProcessed, 0);
  // Had ProcessResponse run in one of the cases, its row would be counted here.
  EXPECT_EQ(dm.Scalar("select count(*) from dorvik.kesto_booking"), "0");
  // The alerts go out as one mail.
  EXPECT_TRUE(AlertEmail->SendCollected());
  // Waits for the mail to arrive, and stops the test if it does not, because the next line indexes
  // the first session.
  ASSERT_TRUE(sink_.WaitForSessions(1));
  EXPECT_EQ(sink_.Sessions()[0].mails.size(), 1u);
}

}  // namespace
}  // namespace bookfeed_test
