/*
 * Runs TSyncClient against a local HTTP server and checks the request on the wire, the client's
 * result fields, the log and the dump files. The fixture points the global options and dumper at
 * its own members, and each test adds parts to a client, calls Post and pumps the thread's
 * messages until OnDone fires. Scripted server replies then drive success, bad status, a cut
 * connection and silence. Secrets get two checks throughout: they must reach the server but stay
 * out of the copy the client keeps.
 */
#include "websyncsvc/SyncClient.h"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kivlib/tests/support/LogCapture.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "lib/DebugDump.h"
#include "lib/GwOpt.h"
#include "testing/Eventually.h"
#include "testing/FixedClocks.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "vcl/FilePaths.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_gw::HttpTestReply;

const std::string kSections = "#Section - out\r\nID,NAME\r\nMQ==,U21pdGg=\r\n\r\n";

class SyncClientTest : public ::testing::Test {
 protected:
  // Only the time stamps are fixed: the message queue of the test thread
  // outlives every test, so it keeps the system's clock.
  void SetUp() override {
    // With the time fixed, dump file names can be written out in the tests: the stamp in them is
    // 2024_03_05_07_08_09_500.
    vcl::SetNowSource([] { return testing_gw::FixedClocks::DefaultNow(); });
    options_.Website = server_.Url("/site/");
    GwOptions = &options_;
    dump_.SetBaseFolder(dir_.path() + "/");
    dump_.FormattedCopies = true;
    DebugDumper = &dump_;
    InstallSectionFormattedCopies();
  }
  void TearDown() override {
    // The globals point at fixture members, so they are cleared here, before those members are
    // destroyed.
    vcl::SetNowSource(nullptr);
    GwOptions = nullptr;
    DebugDumper = nullptr;
    SetFormattedCopyProc(nullptr);
  }

  // Posts, runs `meanwhile`, then waits for OnDone on this thread's loop.
  void PostAndWait(TSyncClient& client, const std::function<void()>& meanwhile = nullptr) {
    // Set by OnDone, which arrives through this thread's message queue. Waiting without
    // dispatching messages would never see it change, so the polled condition below pumps the
    // queue on each try.
    bool done = false;
    client.OnDone = [&](TSyncClient&) { done = true; };
    client.Post();
    if (meanwhile) meanwhile();
    ASSERT_TRUE(testing_gw::Eventually(
        [&] {
          plat::MSG msg;
          while (plat::PeekMessage(msg, plat::PM_REMOVE)) plat::DispatchMessage(msg);
          return done;
        },
        "the request completes"));
  }
  void AddTaskParts(TSyncClient& client) {
    client.AddField("user", "web");
    client.AddField("Password", "s3cret");
    client.AddFile("sections", "data.txt", &sections_);
  }

  testing_gw::LogCapture log_;
  testing_gw::TempDir dir_;
  testing_gw::HttpTestServer server_;
  TGwOpt options_;
  TDebugDump dump_;
  // A member and not a local of AddTaskParts, because AddFile gets only its address and the client
  // posts after that method has returned.
  const std::string sections_ = kSections;
};

TEST_F(SyncClientTest, PostsTheMultipartBodyAndKeepsTheAnswerLines) {
  // The answer is 13 + 2 + 1 + 2 + 4 = 22 bytes. Its last line has no line break and still counts,
  // which gives the 3 lines logged below.
  server_.SetScript(testing_gw::HttpRepliesInTurn(
      {HttpTestReply::Answer(200, "#Section - in\r\nA\r\nMQ==")}));  // no final line break
  TSyncClient client;
  AddTaskParts(client);
  PostAndWait(client);

  std::ostringstream expected;
  std::string content_type;
  const std::string sections = kSections;
  vcl::TStringList fields;
  fields.Add("user=web");
  fields.Add("Password=s3cret");
  // The expected body comes from the client's own builder, fed the same file and fields in the
  // same order. The comparison with the bytes received therefore needs the builder to give the
  // same boundary for the same input.
  BuildMultipartBody(expected, {{"sections=data.txt", &sections}}, fields, content_type);
  ASSERT_EQ(server_.Requests().size(), 1u);
  const testing_gw::HttpTestRequest request = server_.Requests()[0];
  EXPECT_EQ(request.method + " " + request.target + " " + request.version, "POST /site/sync.php HTTP/1.1");
  EXPECT_EQ(request.Header("Content-Type"), content_type);
  EXPECT_EQ(request.Header("User-Agent"), "Mozilla/4.0 (compatible; ICS)");
  EXPECT_EQ(request.body, expected.str());  // the secret goes on the wire

  // Throws ESyncClientError after a failed request, so getting past it is part of the check.
  client.CheckError();
  EXPECT_EQ(client.fStatusCode, 200);
  EXPECT_EQ(client.fAnswerLines.Items(), (std::vector<std::string>{"#Section - in", "A", "MQ=="}));
  EXPECT_TRUE(log_.Has("Post " + std::to_string(expected.str().size()) + " bytes to URL - " +
                       server_.Url("/site/sync.php")));
  EXPECT_TRUE(log_.Has("Request done - OK (200)"));
  EXPECT_TRUE(log_.Has("Received 22 bytes (3 lines)"));
  // The transfer's progress shows as "trace" lines, never with their texts.
  EXPECT_TRUE(log_.Has("trace"));
  EXPECT_FALSE(log_.Contains("127.0.0.1 port"));

  // Dumps and the copy kept for reports never show the secret.
  EXPECT_THAT(client.RequestBody(), Not(HasSubstr("s3cret")));
  // The mask is eight characters while the secret has six, so its length does not show either. The
  // blank line before it ends the part's headers: only the value is replaced.
  EXPECT_THAT(client.RequestBody(), HasSubstr("\r\n\r\n********\r\n"));
  const std::string day = dir_.path() + "/" + dump_.DayFolder + "/";
  // Both dumps of the request carry the same fixed stamp; the upload has the letter a and the
  // answer the letter b.
  const std::string upload = day + "2024_03_05_07_08_09_500__a__upl";
  EXPECT_EQ(testing_gw::ReadFile(upload), client.RequestBody());
  EXPECT_THAT(testing_gw::ReadFile(upload + ".fmt.txt"), HasSubstr("|  1 | Smith |"));
  EXPECT_THAT(testing_gw::ReadFile(day + "2024_03_05_07_08_09_500__b__dnl.fmt.txt"),
              HasSubstr("Section - \"in\"   Columns: 1, Rows: 1"));
}

// A form value is hidden in the copy kept for the reports (which is what
// the dump holds) when its name holds one of the five parts, in any case,
// anywhere; it always goes on the wire.
TEST_F(SyncClientTest, SecretFormValuesAreMaskedByTheirNames) {
  // "passenger" is masked because a part of a name is enough, with no regard to whole words.
  // "p_w_d" is not, since its letters do not stand together.
  const struct {
    const char* name;
    bool masked;
  } cases[] = {
      {"Password", true}, {"db_PWD", true},       {"ApiKey", true},  {"client_Secret", true},
      {"TOKEN", true},    {"passenger", true},    {"user", false},   {"p_w_d", false},
  };
  for (const auto& c : cases) {
    // The name itself stays readable in the body as the field's name, so the search needs a value
    // that is longer than the name and differs in each case.
    const std::string value = std::string("value-of-") + c.name;
    TSyncClient client;
    client.AddField(c.name, value);
    PostAndWait(client);
    EXPECT_THAT(server_.Requests().back().body, HasSubstr(value)) << c.name;
    EXPECT_EQ(client.RequestBody().find(value) == std::string::npos, c.masked) << c.name;
  }
}

TEST_F(SyncClientTest, WebsiteIsJoinedAsItStands) {
  // No slash is added or removed: "/app" gives "/appsync.php" and "/app/" gives "/app/sync.php". A
  // Website meant as a folder has to end in a slash.
  for (std::string base : {"/app", "/app/"}) {
    options_.Website = server_.Url(base);
    TSyncClient client;
    PostAndWait(client);
    EXPECT_EQ(server_.Requests().back().target, base + "sync.php");
  }
}

TEST_F(SyncClientTest, AnswersThatFailTheRequest) {
  struct Case {
    HttpTestReply reply;
    std::string error;  // "" for success
    std::string answer;
    std::string received;
  } cases[] = {
      {HttpTestReply::Answer(500, "broken\r\n"), "Invalid HTTP status code 500, expected 200", "broken\r\n",
       "Received 8 bytes (1 lines)"},
      {HttpTestReply::Answer(200, ""), "", "", "Received 0 bytes (0 lines)"},
      // The status line said 200, then the connection closed mid-body: what
      // came is logged and dumped, never taken as the answer.
      {HttpTestReply::CloseMidBody(200, "01\r\n23456789", 5), "transfer closed with 7 bytes remaining",
       "01\r\n2", "Received 5 bytes (2 lines)"},
  };
  for (const Case& c : cases) {
    log_.Clear();
    server_.SetScript(testing_gw::HttpRepliesInTurn({c.reply}));
    TSyncClient client;
    AddTaskParts(client);
    PostAndWait(client);
    // An empty expected error matches any text here, so the next check is the one that proves
    // success left no error.
    EXPECT_THAT(client.fErrorText, HasSubstr(c.error));
    EXPECT_EQ(client.fErrorText.empty(), c.error.empty()) << client.fErrorText;
    // The status stays 0 after a failure, even when the server did answer 500; that number is
    // found only in the error text.
    EXPECT_EQ(client.fStatusCode, c.error.empty() ? 200 : 0);
    // What arrived is kept for failed requests too. In the cut case 5 of 12 bytes came, hence
    // "01\r\n2" and 7 remaining. Look at the error before using the answer.
    EXPECT_EQ(client.fAnswer, c.answer);
    EXPECT_TRUE(log_.Has(c.received)) << log_.text();
    EXPECT_EQ(testing_gw::ReadFile(dump_.LastFilePath), c.answer);
    if (!c.error.empty()) {
      EXPECT_TRUE(log_.Has("http error (" + client.fErrorText + ")"));
      EXPECT_THROW(client.CheckError(), ESyncClientError);
    }
  }
}

TEST_F(SyncClientTest, AbortWhileTheSiteIsSilent) {
  server_.SetScript(testing_gw::HttpRepliesInTurn({HttpTestReply::Silence()}));
  TSyncClient client;
  PostAndWait(client, [&] {
    // Waits until the server has the request, so that Abort meets a transfer waiting for its
    // answer and not one that has yet to start.
    ASSERT_TRUE(server_.WaitForRequests(1));
    client.Abort();
  });
  EXPECT_EQ(client.fErrorText, "Aborted by user");
}

TEST_F(SyncClientTest, NoConnectionOrNoBodyStillCompletes) {
  TSyncClient unreachable;
  // The options keep the stopped server's address, so the client tries a port where nobody
  // answers. With no reply at all the status is 0, and that is the number in the error.
  server_.Stop();
  PostAndWait(unreachable);
  EXPECT_EQ(unreachable.fErrorText, "Invalid HTTP status code 0, expected 200");
  EXPECT_TRUE(log_.Contains("Request done - "));

  TSyncClient missing_file;
  // Without a text pointer the second argument is a path to read. The file is missing, so the
  // request fails while its body is prepared, yet OnDone must still come or PostAndWait would time
  // out.
  missing_file.AddFile("sections", dir_.File("missing.txt"), nullptr);
  PostAndWait(missing_file);
  EXPECT_THAT(missing_file.fErrorText, HasSubstr("Cannot open file"));
  EXPECT_TRUE(log_.Has("Failed to prepare send stream"));
}

}  // namespace
