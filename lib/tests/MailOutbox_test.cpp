#include "lib/MailOutbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "kivlib/tests/support/LogCapture.h"
#include "testing/TempDir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TOutboxMail Mail(const std::string& subject, TOutboxKind kind = TOutboxKind::User) {
  return {kind, "u@example.test", subject, "body of " + subject + "\r\n.\r\n9:x\n"};
}

std::vector<std::string> Subjects(const std::vector<TOutboxEntry>& entries) {
  std::vector<std::string> subjects;
  for (const TOutboxEntry& entry : entries) subjects.push_back(entry.Mail.Subject);
  return subjects;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class MailOutboxTest : public ::testing::Test {
 protected:
  // A fresh object on the same folder: what a restarted service sees.
  TMailOutbox& Reopen() {
    outbox_ = TMailOutbox();
    EXPECT_TRUE(outbox_.Open(folder_));
    return outbox_;
  }

  testing_gw::LogCapture log_;
  testing_gw::TempDir dir_;
  std::string folder_ = dir_.File("svc.log.outbox");
  TMailOutbox outbox_;
};

// A pending batch keeps its note, waits while ready mails go, and takes its
// place in the order it was spooled once released; a discarded one is gone.
TEST_F(MailOutboxTest, PendingBatchesWaitForTheirFate) {
  ASSERT_TRUE(outbox_.Open(folder_));
  ASSERT_TRUE(outbox_.Spool({Mail("first")}));
  const std::string kept = outbox_.SpoolPending({Mail("kept 1"), Mail("kept 2")}, {"row A", ""});
  const std::string dropped = outbox_.SpoolPending({Mail("dropped")}, {"row B"});
  ASSERT_TRUE(outbox_.Spool({Mail("last")}));
  ASSERT_FALSE(kept.empty());

  TMailOutbox& reopened = Reopen();
  EXPECT_THAT(Subjects(reopened.ReadyMails()), ElementsAre("first", "last"));
  const std::vector<TOutboxBatch> batches = reopened.PendingBatches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].Name, kept);
  EXPECT_THAT(batches[0].Note, ElementsAre("row A", ""));
  EXPECT_TRUE(reopened.Release(kept));
  EXPECT_TRUE(reopened.Discard(dropped));
  const std::vector<TOutboxEntry> ready = reopened.ReadyMails();
  EXPECT_THAT(Subjects(ready), ElementsAre("first", "kept 1", "kept 2", "last"));
  EXPECT_EQ(ready[1].Mail.Body, "body of kept 1\r\n.\r\n9:x\n");
  EXPECT_THAT(reopened.PendingBatches(), IsEmpty());
}

// What was done of a file survives a crash; a file goes with its last mail;
// what a crash left half written or damaged never goes out.
TEST_F(MailOutboxTest, DoneMailsStayDoneAcrossARestart) {
  ASSERT_TRUE(outbox_.Open(folder_));
  ASSERT_TRUE(outbox_.Spool({Mail("a"), Mail("b"), Mail("c")}));
  std::vector<TOutboxEntry> ready = outbox_.ReadyMails();
  ASSERT_TRUE(outbox_.MarkDone(ready[0]));
  testing_gw::WriteFile(folder_ + "/000000000007.mail.tmp-Ab12Cd", "half");
  testing_gw::WriteFile(folder_ + "/000000000008.mail", "GW-OUTBOX 1\nuser\n99:cut");

  TMailOutbox& reopened = Reopen();
  ready = reopened.ReadyMails();
  EXPECT_THAT(Subjects(ready), ElementsAre("b", "c"));
  EXPECT_TRUE(log_.Contains("ERROR: Outbox: damaged file " + folder_ + "/000000000008.mail set aside"));
  for (const TOutboxEntry& entry : ready) ASSERT_TRUE(reopened.MarkDone(entry));
  EXPECT_THAT(reopened.ReadyMails(), IsEmpty());
  EXPECT_THAT(Names(folder_), ElementsAre("000000000008.mail.damaged"));

  // Numbering goes on after the highest number seen.
  ASSERT_TRUE(reopened.Spool({Mail("d")}));
  EXPECT_THAT(Names(folder_), ElementsAre("000000000008.mail.damaged", "000000000009.mail"));
}

// A report joins the unsent report of the same recipients and subject.
TEST_F(MailOutboxTest, ReportsOfOneKindJoinUntilSent) {
  ASSERT_TRUE(outbox_.Open(folder_));
  TOutboxMail error = Mail("Error report", TOutboxKind::Report);
  ASSERT_TRUE(outbox_.SpoolReport(error));
  ASSERT_TRUE(outbox_.SpoolReport(Mail("Debug report", TOutboxKind::Report)));
  error.Body = "more";
  ASSERT_TRUE(outbox_.SpoolReport(error));
  std::vector<TOutboxEntry> ready = outbox_.ReadyMails();
  ASSERT_THAT(Subjects(ready), ElementsAre("Error report", "Debug report"));
  EXPECT_EQ(ready[0].Mail.Body, "body of Error report\r\n.\r\n9:x\nmore");
  EXPECT_EQ(ready[0].Mail.Kind, TOutboxKind::Report);

  ASSERT_TRUE(outbox_.MarkDone(ready[0]));
  ASSERT_TRUE(outbox_.SpoolReport(error));
  EXPECT_THAT(Subjects(outbox_.ReadyMails()), ElementsAre("Debug report", "Error report"));
}

// Without a folder the mails wait in memory, and move into a folder given
// later, ahead of nothing they were spooled after.
TEST_F(MailOutboxTest, MemoryOutboxMovesIntoTheFolderGivenLater) {
  ASSERT_TRUE(outbox_.Open(""));
  ASSERT_TRUE(outbox_.Spool({Mail("early")}));
  const std::string batch = outbox_.SpoolPending({Mail("pending")}, {"row"});
  EXPECT_THAT(Subjects(outbox_.ReadyMails()), ElementsAre("early"));
  EXPECT_FALSE(std::filesystem::exists(folder_));

  ASSERT_TRUE(outbox_.Open(folder_));
  EXPECT_THAT(Names(folder_), ElementsAre("000000000001.mail", "000000000002.pending"));
  TMailOutbox& reopened = Reopen();
  ASSERT_EQ(reopened.PendingBatches().size(), 1u);
  EXPECT_TRUE(reopened.Release(reopened.PendingBatches()[0].Name));
  EXPECT_THAT(Subjects(reopened.ReadyMails()), ElementsAre("early", "pending"));

  // A folder that cannot be made leaves the outbox in memory, logged.
  testing_gw::WriteFile(dir_.File("file"), "");
  TMailOutbox blocked;
  EXPECT_FALSE(blocked.Open(dir_.File("file/outbox")));
  EXPECT_EQ(blocked.Folder(), "");
  EXPECT_TRUE(blocked.Spool({Mail("kept")}));
  EXPECT_EQ(blocked.ReadyMails().size(), 1u);
  EXPECT_TRUE(log_.Contains("ERROR: Outbox: cannot use the folder " + dir_.File("file/outbox")));
}

}  // namespace
