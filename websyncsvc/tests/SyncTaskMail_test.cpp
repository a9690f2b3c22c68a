// The mail tasks: the recipients from the site and the partner journal's
// mails through an SMTP sink on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/Base64.h"
#include "websyncsvc/tests/support/ProcessFixture.h"

namespace {

using ::testing::HasSubstr;
using websyncsvc_test::ProcessFixture;

// Supplies encoded answer records, journal rows and a ready task with two recipients. The journal
// tests look at what reached the sink and at the sent column, the options test at the recipient
// list.
class SyncTaskMailTest : public ProcessFixture {
 protected:
  // A record line of the values, each base64-encoded.
  static std::string Record(std::initializer_list<std::string> values) {
    std::string line;
    // For example, "a" and "0" give "YQ==,MA==".
    for (const std::string& value : values) line += (line.empty() ? "" : ",") + net::Base64Encode(value);
    return line;
  }
  // The id is stored as text, so a test can plant one that is not a number. The last column is the
  // sent flag: Journal("1", "J1") stores '1', 'body 1', 'N', 'J1', 'D1', 0.
  void Journal(const std::string& id, const std::string& job) {
    ASSERT_TRUE(dm_.ExecSql("insert into sync_kesto_journal values ('" + id + "', 'body " + id +
                                "', 'N', '" + job + "', 'D" + id + "', 0)",
                            false));
  }

  const std::string kAlerts = Task(
      "kesto_alerts", "alerts",
      "<emails><email>ops@example.test</email><email>desk@example.test</email></emails>");
};

TEST_F(SyncTaskMailTest, KestoAlertsMailsEveryUnsentRowAndMarksIt) {
  Journal("1", "J1");
  Journal("2", "J\r\n2");  // a subject that would break the header
  Journal("3 or 1=1", "J3");  // an id that must not reach the SQL
  EXPECT_TRUE(Run(kAlerts));

  // Both mails are expected within one SMTP session.
  ASSERT_TRUE(smtp_.WaitForSessions(1));
  const auto mails = smtp_.Sessions()[0].mails;
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].rcpts, (std::vector<std::string>{"ops@example.test", "desk@example.test"}));
  EXPECT_THAT(mails[0].data, HasSubstr("Subject: Kesto Job J1 (D1) Action N has been processed\r\n"));
  EXPECT_THAT(mails[0].data, HasSubstr("body 1"));
  // The CR and the LF each become a space, hence two spaces between "J" and "2".
  EXPECT_THAT(mails[1].data, HasSubstr("Subject: Kesto Job J  2 (D2) Action N has been processed\r\n"));
  EXPECT_TRUE(log_.Contains("Journal row skipped: id \"3 or 1=1\" is not a number"));
  // The skipped row keeps its flag at 0, and the task succeeds all the same.
  EXPECT_EQ(Rows("select id, sent from dorvik.sync_kesto_journal order by id"),
            (std::vector<std::string>{"1|1", "2|1", "3 or 1=1|0"}));
}

TEST_F(SyncTaskMailTest, KestoAlertsWithoutAMailServerSucceedAndKeepTheRows) {
  Journal("1", "J1");
  NoMailServer();
  // Mail that cannot be sent does not fail the process. The flag must stay 0, or the alert would
  // be lost.
  EXPECT_TRUE(Run(kAlerts));
  EXPECT_EQ(Rows("select sent from dorvik.sync_kesto_journal"), std::vector<std::string>{"0"});

  // These tasks are made but never run, so both lines are logged while the markup is read: the
  // first has an empty emails tag, the second none.
  Make(Task("kesto_alerts", "a", "<emails></emails>") + Task("kesto_alerts", "b"));
  EXPECT_TRUE(log_.Has("\tNo email found"));
  EXPECT_TRUE(log_.Has("\tNo emails tag found"));
}

TEST_F(SyncTaskMailTest, MailOptionsReplaceTheRecipientsWithTheFitAddresses) {
  // This old entry shows whether the list was replaced or left alone.
  mails_.AddRecipient("a", "0", "old@example.test");
  const std::string task = Task("opt_email", "opts", "<section>opts</section>");
  const std::string header = "msg_type,account_id,email";

  // A malformed record leaves the old list.
  EXPECT_FALSE(Run(task, {"#Section - opts", header, Record({"a", "0", "x@example.test"}),
                          Record({"e", "17"}), ""}));
  ASSERT_EQ(mails_.Recipients().size(), 1u);

  // Here the second record has its three values and only the address is unfit. That address alone
  // is refused, and the rest replaces the old list.
  EXPECT_TRUE(Run(task, {"#Section - opts", header, Record({"a", "0", "x@example.test"}),
                         Record({"e", "17", "bad <x@example.test>"}), ""}));
  ASSERT_EQ(mails_.Recipients().size(), 1u);
  EXPECT_EQ(mails_.Recipients()[0].MsgType, "a");
  EXPECT_EQ(mails_.Recipients()[0].Account, "0");
  EXPECT_EQ(mails_.Recipients()[0].Address, "x@example.test");
  EXPECT_TRUE(log_.Has("\t\tRefused e-mail address \"bad <x@example.test>\""));
}

}  // namespace
