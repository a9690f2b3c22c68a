// The close-booking step: the priced jobs reported one by one, each answer
// compared with its own job, the accepted ones marked.
#include "bookfeedsvc/rCloseBooking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/tests/KestoFixture.h"
#include "net/QuotedPrintable.h"

namespace bookfeed_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_gw::KestoPartner;

// Runs the closing step directly on the fixture's own database connection, without the service,
// and judges it by the partner's requests, the marks in the table and the alert mail.
class CloseBookingTest : public KestoTest {
 protected:
  // Of the six bookings only 101 and 102 qualify. Job 102 has null where 106 has 'Y', and null
  // counts as not cancelled.
  void SetUp() override {
    KestoTest::SetUp();
    // Account 7 is the partner's; 103 is not priced yet, 104 reported,
    // 105 another account's, 106 cancelled.
    Sql("insert into lookup values ('BA', 'BA', 7);"
        "insert into booking values (1, 101, 'PP', 'N', 'N', 7, 30, 10.5, 2, 0, null);"
        "insert into booking values (2, 102, 'DC', null, 'N', 7, 20, 0, null, 4.25, 1);"
        "insert into booking values (3, 103, 'NB', 'N', 'N', 7, 1, 1, 1, 1, 1);"
        "insert into booking values (4, 104, 'SS', 'N', 'Y', 7, 1, 1, 1, 1, 1);"
        "insert into booking values (5, 105, 'SS', 'N', 'N', 8, 1, 1, 1, 1, 1);"
        "insert into booking values (6, 106, 'SS', 'Y', 'N', 7, 1, 1, 1, 1, 1)");
  }
  // The request borrows the fixture's connection, which must be set before Execute. The result
  // speaks for the step as a whole: it is true even when a single job is refused or left out.
  bool Close() {
    TCloseBookingRequest request;
    request.Dm = &dm_;
    return request.Execute();
  }
  std::vector<std::string> Marked() { return Rows("select kesto_job_id, kesto_priced_ind from booking order by 1"); }
};

TEST_F(CloseBookingTest, EachPricedJobIsReportedAndMarkedWhenAccepted) {
  // The answer is chosen by the job's id, so the outcome does not hang on the order of the
  // requests.
  partner_.SetReply("CloseBooking", [&](const std::string& request) {
    if (KestoPartner::ElementText(request, "JobID") == "101")
      return partner_.service().Answer(KestoPartner::CloseAccepted(request));
    // The refusal names job 102 and action C as the request did, so it fails by its error code and
    // not by a mismatch with the job.
    return partner_.service().Answer(
        "<r><Request>CloseBooking</Request><ErrorCode>12</ErrorCode><ErrorDesc>Too late</ErrorDesc>"
        "<JobID>102</JobID><Action>C</Action></r>");
  });
  EXPECT_TRUE(Close()) << log_.text();

  const std::vector<std::string> requests = partner_.Requests("CloseBooking");
  ASSERT_EQ(requests.size(), 2u);
  // The quote is the sum of two columns, 30 + 10.5 = 40.5, and the extras follow as separate
  // elements.
  EXPECT_EQ(requests[0],
            "<?xml version=\"1.0\"?>\r\n<KESTORequest>\r\n\t<UserID>gateway</UserID>\r\n\t<Password>s3cret</Password>\r\n"
            "\t<Supplier>DRV</Supplier>\r\n\t<Request>CloseBooking</Request>\r\n\t<JobID>101</JobID>\r\n"
            "\t<Action>C</Action>\r\n\r\n\t<OriginalQuote>40.5</OriginalQuote>\r\n\t<ExtWaiting>2</ExtWaiting>\r\n"
            "\t<ExtParking>0</ExtParking>\r\n\t<ExtTolls>0</ExtTolls>\r\n\t<ExtAmendment>0</ExtAmendment>\r\n"
            "\t<ExtPhone>0</ExtPhone>\r\n\t<ExtCancellation>0</ExtCancellation>\r\n\t<ExtReason></ExtReason>\r\n"
            "</KESTORequest>");
  EXPECT_THAT(requests[1], HasSubstr("<JobID>102</JobID>"));
  // The second amount of 102 is 0, so its quote is 20 alone. Its waiting cost is null and goes out
  // as 0.
  EXPECT_THAT(requests[1], HasSubstr("<OriginalQuote>20</OriginalQuote>\r\n\t<ExtWaiting>0</ExtWaiting>\r\n"
                                     "\t<ExtParking>4.25</ExtParking>"));
  // The refused job keeps 'N' and so still qualifies for a later run; 104 had its 'Y' from the
  // start.
  EXPECT_THAT(Marked(), ElementsAre("101|Y", "102|N", "103|N", "104|Y", "105|N", "106|N"));
  EXPECT_TRUE(log_.Contains("Found 2 closed jobs"));
  EXPECT_TRUE(log_.Contains("Executing \"UPDATE  dorvik.booking SET  kesto_priced_ind = 'Y' WHERE  kesto_job_id = '101'\""));
  // The alerts of the step went out as one mail.
  ASSERT_TRUE(sink_.WaitForSessions(1));
  const std::string mail = net::QuotedPrintableDecode(sink_.Sessions()[0].mails.at(0).data);
  EXPECT_THAT(mail, HasSubstr("ERROR: Kesto returned error: Code: \"12\", Description: \"Too late\""));
  EXPECT_THAT(mail, HasSubstr("Failed to make CloseBooking request"));
  // Sending empties the collected alerts, so a later mail does not repeat them.
  EXPECT_TRUE(AlertEmail->Collected().empty());
}

TEST_F(CloseBookingTest, AJobWhosePriceCannotBeReadIsNotReported) {
  // A text in a floating column cannot be read as a price.
  Sql("update booking set account_cost_waiting = 'n/a' where kesto_job_id = 101");
  // One unreadable price costs only its own job: 101 is skipped and stays unmarked, while 102 is
  // still sent, accepted and marked.
  EXPECT_TRUE(Close()) << log_.text();
  const std::vector<std::string> requests = partner_.Requests("CloseBooking");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0], HasSubstr("<JobID>102</JobID>"));
  EXPECT_THAT(Marked(), ElementsAre("101|N", "102|Y", "103|N", "104|Y", "105|N", "106|N"));
  EXPECT_THAT(log_.text(), HasSubstr("Failed to get field value  Exception \""));
  ASSERT_TRUE(sink_.WaitForSessions(1));
  // The skipped job is named in the alert mail, as the partner never hears of it.
  EXPECT_THAT(net::QuotedPrintableDecode(sink_.Sessions()[0].mails.at(0).data), HasSubstr("CloseBooking of JobID \"101\" not sent"));
}

TEST_F(CloseBookingTest, NoPricedJobSendsNothing) {
  // Marking all rows leaves nothing that qualifies, though 101 and 102 meet the other conditions.
  Sql("update booking set kesto_priced_ind = 'Y'");
  EXPECT_TRUE(Close());
  EXPECT_TRUE(partner_.Requests("CloseBooking").empty());
  // With no row found the logged count is -1 and not 0, and the step still returns true.
  EXPECT_TRUE(log_.Contains("Found -1 closed jobs"));
}

}  // namespace
}  // namespace bookfeed_test
