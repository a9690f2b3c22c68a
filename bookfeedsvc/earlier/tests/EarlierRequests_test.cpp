// The earlier build's requests against a partner on 127.0.0.1 and a
// database file: the machine's decimal separator, and the session report
// of a refused confirmation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "bookfeedsvc/AppIdentity.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/earlier/tests/EarlierFixture.h"
#include "bookfeedsvc/rAvailJobs.h"
#include "bookfeedsvc/rCloseBooking.h"
#include "testing/CommaLocale.h"
#include "vcl/FormatSettings.h"

namespace bookfeed_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_gw::KestoPartner;

class EarlierRequestsTest : public EarlierKestoTest {
 protected:
  // Runs one whole AvailableJobs exchange, confirmation included, on the fixture's database; false
  // when the answer or its confirmation failed.
  bool Exchange() {
    TAvailJobsRequest request;
    request.Dm = &dm_;
    return request.Execute();
  }
};

// A machine whose regional setting writes numbers with a decimal comma,
// taken up by the earlier build's set-up; the "." comes back afterwards.
class DecimalCommaMachine {
 public:
  // saved_ is initialised before this body runs, so it holds the separator from before
  // SetBuildIdentity takes up the locale.
  DecimalCommaMachine() : saved_(vcl::FormatSettings().DecimalSeparator) {
    EXPECT_EQ(locale_.error(), "");
    SetBuildIdentity();
  }
  ~DecimalCommaMachine() { vcl::FormatSettings().DecimalSeparator = saved_; }

 private:
  testing_gw::CommaLocale locale_;
  testing_gw::ScopedEnv lc_all_{"LC_ALL", testing_gw::CommaLocale::kName};
  char saved_;
};

TEST_F(EarlierRequestsTest, ADecimalCommaReadsThePartnersValuesAndWritesTheAmountsButSqlKeepsTheDot) {
  const DecimalCommaMachine machine;
  ASSERT_EQ(vcl::FormatSettings().DecimalSeparator, ',');
  // The two quotes differ only in the separator: with a decimal comma "12,5" reads as 12.5, while
  // "12.5" does not convert.
  partner_.SetJobs(KestoPartner::JobsAnswer("T-300", {EarlierJob("201", "A", {{"OriginalQuote", "12,5"}}),
                                                      EarlierJob("202", "A", {{"OriginalQuote", "12.5"}})}));
  Sql("insert into lookup values ('BA', 'BA', 7);"
      "insert into booking values (1, 5001, 'PP', 'N', 'N', 7, 30, 10.5, 2, 0, 1.25)");

  EXPECT_TRUE(Exchange()) << log_.text();
  EXPECT_THAT(Rows("select JobID from kesto_booking where OriginalQuote = 12.5"), ElementsAre("201"));
  // The logged insert shows 12.5 with a dot although the separator is a comma; a comma there would
  // split the number into two SQL values.
  EXPECT_TRUE(log_.Contains("null, 7, 12.5, '2005-01-31 14:30:00.000'")) << log_.text();
  const std::string confirmed = partner_.Requests("ConfirmReceived").at(0);
  EXPECT_THAT(confirmed, HasSubstr("<JobID>201</JobID>\r\n\t\t\t<Action>O</Action>"));
  // The failed conversion costs job 202 only: it is confirmed with "X" and 8004, while job 201 is
  // stored and the exchange still returns true.
  EXPECT_THAT(confirmed, HasSubstr("<JobID>202</JobID>\r\n\t\t\t<Action>X</Action>\r\n\t\t\t<ErrorCode>8004</ErrorCode>"
                                   "\r\n\t\t\t<ErrorDesc>Unable to convert OriginalQuote from &quot;12.5&quot;</ErrorDesc>"));

  TCloseBookingRequest close;
  close.Dm = &dm_;
  EXPECT_TRUE(close.Execute()) << log_.text();
  // The row inserted above supplies these amounts: 40,5 equals its 30 + 10.5, and 1,25 is its last
  // value. Whole amounts such as 2 and 0 show no separator.
  EXPECT_THAT(partner_.Requests("CloseBooking").at(0),
              HasSubstr("<OriginalQuote>40,5</OriginalQuote>\r\n\t<ExtWaiting>2</ExtWaiting>\r\n\t"
                        "<ExtParking>0</ExtParking>\r\n\t<ExtTolls>0</ExtTolls>\r\n\t<ExtAmendment>0</ExtAmendment>"
                        "\r\n\t<ExtPhone>1,25</ExtPhone>"));
}

TEST_F(EarlierRequestsTest, ARefusedConfirmationReportsEachJobInFourTexts) {
  partner_.SetReply("ConfirmReceived", [&](const std::string& request) {
    // Turns the accepting answer into a refusal by swapping the four characters ">OK<" for
    // ">ERR<"; the rest of the answer stays as it was.
    std::string answer = KestoPartner::ConfirmAccepted(request);
    return partner_.service().Answer(answer.replace(answer.find(">OK<"), 4, ">ERR<"));
  });
  // Nothing is stored yet, so the new job 301 succeeds, while the amendment 302 finds no earlier
  // version and gets 8001.
  partner_.SetJobs(KestoPartner::JobsAnswer("T-301", {EarlierJob("301", "A"), EarlierJob("302", "E")}));

  EXPECT_FALSE(Exchange());
  // The expected text has no line break between "Found 2 jobs" and the first "JobID", but one
  // after each job.
  EXPECT_THAT(AlertEmail->Collected(),
              HasSubstr("Jobs in current session\r\n----\r\nFound 2 jobs"
                        "JobID: 301, Action: O after processing ErrorCode: 0, ErrorDesc: NA\r\n"
                        "JobID: 302, Action: X after processing ErrorCode: 8001, ErrorDesc: JobID not found\r\n"));
  // Job 301 had been inserted with code 0, so a count of 0 shows that the refused confirmation
  // rolled its row back.
  EXPECT_THAT(Rows("select count(*) from kesto_booking"), ElementsAre("0"));
}

}  // namespace
}  // namespace bookfeed_test
