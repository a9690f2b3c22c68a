// The web task against a site on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "kivlib/kivUploadUtils.h"
#include "testing/HttpTestServer.h"
#include "websyncsvc/SyncClient.h"
#include "websyncsvc/tests/support/ProcessFixture.h"

namespace {

using ::testing::HasSubstr;
using testing_gw::HttpTestReply;
using websyncsvc_test::ProcessFixture;

// Points the website option at a local server whose replies a test scripts in advance. The process
// then makes a section from the database row, posts it and reads the reply. Some tests run it to
// its end, others stop it while the post is still waiting.
class SyncTaskWebTest : public ProcessFixture {
 protected:
  void SetUp() override {
    ProcessFixture::SetUp();
    options_.Website = server_.Url("/");
    // The row that the "sql" task turns into kSections.
    ASSERT_TRUE(dm_.ExecSql("insert into item values (1, 'Smith')", false));
  }

  // An "sql" task making the output section, then the web task.
  const std::string kTasks =
      Task("sql", "out", "<section>items</section><query>select id, name from dorvik.item</query>") +
      Task("web", "post", "<params><user>web</user><mode>full</mode></params>");
  // What the "sql" task has to output: "MQ==" is 1 and "U21pdGg=" is Smith, and a blank line
  // closes the section.
  const std::string kSections = "#Section - items\r\nid,name\r\nMQ==,U21pdGg=\r\n\r\n";

  // Starts the process and runs until its post has reached a site that
  // never answers.
  void StartWithASilentSite() {
    server_.SetScript(testing_gw::HttpRepliesInTurn({HttpTestReply::Silence()}));
    Make(kTasks);
    // Set before the start, so that no end of the process can go uncounted.
    process_->OnDone = [this](TSyncProcBase&) { ++done_count_; };
    process_->StartProcess();
    // Once this returns, the request is under way and stays so, because the site is silent.
    ASSERT_TRUE(host_.RunUntil([&] { return server_.Requests().size() == 1; }, "the post arrives"));
  }

  testing_gw::HttpTestServer server_;
};

TEST_F(SyncTaskWebTest, PostsFieldsAndSectionsAndReadsTheAnswer) {
  server_.SetScript(testing_gw::HttpRepliesInTurn(
      {HttpTestReply::Answer(200, "#Section - in\r\nresult\r\nb2s=\r\n\r\n")}));
  // The added task reads the section that the web task has just received. Its value "b2s=" is
  // "ok", which gives the "Ok" line checked below.
  TSyncProcBase& process = Make(kTasks + Task("section_check", "check", "<section>in</section>"));
  ASSERT_TRUE(Run());

  std::ostringstream expected;
  std::string content_type;
  const std::string sections = kSections;
  vcl::TStringList fields;
  fields.Add("user=web");
  fields.Add("mode=full");
  // Builds the expected body with fields in the order of the task's params. Comparing whole bodies
  // needs the builder to give the same bytes for the same input.
  BuildMultipartBody(expected, {{"sections=data.txt", &sections}}, fields, content_type);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].body, expected.str());
  // The answer is held once, as its lines.
  EXPECT_EQ(process.fInLines.Text(), "#Section - in\r\nresult\r\nb2s=\r\n\r\n");
  EXPECT_EQ(process.SentData(), expected.str());
  EXPECT_TRUE(log_.Has("\tOk"));
  EXPECT_TRUE(log_.Has("\tFinalizing SyncClient (2)"));
  EXPECT_NE(std::find(host_.progress.begin(), host_.progress.end(), TProgressSender::Request),
            host_.progress.end());
}

TEST_F(SyncTaskWebTest, BodyKeptForTheReportsIsTheOneSentWhateverTheOutputDoesAfter) {
  server_.SetScript(testing_gw::HttpRepliesInTurn({HttpTestReply::Answer(200, "#Section - in\r\n\r\n")}));
  // The kept body refers to the output: a section added after the post, and
  // then the output cleared, change nothing of it.
  TSyncProcBase& process =
      Make(kTasks + Task("sql", "more", "<section>more</section><query>select id from dorvik.item</query>"));
  ASSERT_TRUE(Run());
  ASSERT_EQ(server_.Requests().size(), 1u);
  const std::string sent = server_.Requests()[0].body;
  EXPECT_EQ(process.SentData(), sent);
  // Shows that the output really grew after the post. Without this, the comparison of the kept
  // body would prove little.
  EXPECT_NE(process.fOutData.find("#Section - more"), std::string::npos);
  // Clearing is the harder case: the text that the kept body refers to leaves the output, yet the
  // body must still read the same.
  process.ClearOutData();
  EXPECT_EQ(process.SentData(), sent);
}

TEST_F(SyncTaskWebTest, HttpErrorFailsWithTheInconsistentDataReports) {
  server_.SetScript(testing_gw::HttpRepliesInTurn({HttpTestReply::Answer(500, "oops")}));
  NoMailServer();  // the reports stay to be read
  TSyncProcBase& process = Make(kTasks);
  // A leftover from before the post. The failed request must remove it, or later tasks could take
  // it for the new answer.
  process.fInLines.Add("an earlier answer");
  EXPECT_FALSE(Run());
  EXPECT_EQ(process.fInLines.Count(), 0);
  EXPECT_TRUE(log_.Contains("Exception \"ESyncClientError\" (Invalid HTTP status code 500, expected 200)"))
      << log_.text();
  EXPECT_EQ(UnsentErrors(),
            "WARNING!!! Inconsistent data received.\r\n"
            "The most probable cause is broken internet connection.\r\n\r\n"
            "Please pay attention to this message because it may cause data loss\r\n\r\n"
            "05 March 2024 - 07:08:09\r\n\r\n");
  // The part after "Received" is empty although the site sent "oops": the body of a refused status
  // is not taken as an answer.
  EXPECT_THAT(UnsentDebug(),
              HasSubstr("Inconsistent data received.\r\nSent data:\r\n----\r\n" + process.SentData() +
                        "\r\n----\r\nReceived:\r\n----\r\n\r\n----\r\n\r\n05 March 2024 - 07:08:09"
                        "\r\n\r\nEnd of report"));
  EXPECT_THAT(process.SentData(), HasSubstr(kSections));
}

TEST_F(SyncTaskWebTest, ProcessGoneDuringARequestFreesItsClient) {
  StartWithASilentSite();
  // Destroys the process while its post is still waiting. The handler must not be called for a
  // process that is going away, so the count stays 0.
  process_.reset();
  EXPECT_EQ(done_count_, 0);
  EXPECT_TRUE(log_.Has("TSyncProcBase.Destroy finished"));
}

TEST_F(SyncTaskWebTest, AbortEndsTheRequestAsFailed) {
  StartWithASilentSite();
  process_->AbortRequest();
  // The end is awaited by running the host's loop, not expected at once from AbortRequest. Unlike
  // destruction, an abort does report the end, with a failed result.
  ASSERT_TRUE(host_.RunUntil([&] { return done_count_ == 1; }, "the process ends"));
  EXPECT_FALSE(process_->Result());
  EXPECT_TRUE(log_.Contains("(Aborted by user)"));
}

}  // namespace
