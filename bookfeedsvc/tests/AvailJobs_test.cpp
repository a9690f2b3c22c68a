// The available-jobs import against a partner on 127.0.0.1 and a database
// file: partner values that try SQL or XML, jobs that cannot be stored,
// answers with errors, and the confirmation's verdict on the transaction.
#include "bookfeedsvc/rAvailJobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/tests/KestoFixture.h"
#include "kivlib/kivRegOptions.h"

namespace bookfeed_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_gw::KestoJob;
using testing_gw::KestoPartner;

// The JobDetails of a confirmation request: "JobID|Action|ErrorCode|ErrorDesc".
std::vector<std::string> Confirmed(const std::string& request) {
  // Parsing the request, rather than searching its text, proves that it is well-formed XML and
  // undoes the escaping, so the tests can compare plain values.
  pugi::xml_document document;
  EXPECT_TRUE(document.load_string(request.c_str())) << request;
  std::vector<std::string> items;
  // A missing element gives a null node without children in pugixml, so a confirmation without
  // jobs returns an empty list and does not crash.
  for (pugi::xml_node job : document.child("KESTORequest").child("RequestList").children("JobDetail"))
    items.push_back(std::string(job.child_value("JobID")) + "|" + job.child_value("Action") + "|" +
                    job.child_value("ErrorCode") + "|" + job.child_value("ErrorDesc"));
  return items;
}

// Drives whole exchanges: the fixture's partner answers, the import writes to the test database,
// and the tests then look at the rows, the confirmation, the alerts and LastRun.
class AvailJobsTest : public KestoTest {
 protected:
  // One available-jobs exchange; its result.
  bool Exchange() {
    // A new request each time, so nothing of an earlier exchange is carried over when a test runs
    // several.
    TAvailJobsRequest request;
    request.Dm = &dm_;
    return request.Execute();
  }
  // Expects exactly one confirmation since the test began, so it suits tests with a single
  // exchange. Reading does not use the request up; it may be called twice.
  std::vector<std::string> Confirmations() {
    const std::vector<std::string> requests = partner_.Requests("ConfirmReceived");
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::vector<std::string>() : Confirmed(requests.back());
  }
  // Sorted, because ElementsAre compares in order; the columns of a row are joined as in "K-1|1".
  std::vector<std::string> StoredJobs() { return Rows("select JobID, JobVersion from kesto_booking order by JobID, JobVersion"); }
};

TEST_F(AvailJobsTest, PartnerValuesThatTrySqlOrXmlAreStoredAsSent) {
  // The quote would close an SQL literal that was put together without escaping, and the rest
  // would then run as a statement of its own.
  const std::string id = "K'1; drop table kesto_booking; --";
  // Mixes tags, an entity written out as text, quotes and the end mark of a CDATA section; each
  // would change if it were escaped once too often or too rarely.
  const std::string notes = "<b>Gate &amp; \"A\"</b> ]]> 'x'";
  // The backslash before the quote catches escaping that doubles quotes but treats a backslash as
  // special, or the reverse.
  const std::string via = "\\'); delete from booking; --";
  KestoJob job = ExampleJob(id, "A", {{"Notes", notes}, {"Passenger", "O'Brien"}});
  job.passengers = {{{"PaxName", "O'Brien & Son"}, {"PaxPhone", "<none>"}}};
  job.vias = {{{"ViaAddress", via}, {"ViaPostCode", "M1 1AA"}}};
  // An unknown action, so this job is not stored, but its number and action still travel back in
  // the confirmation and into the alert.
  KestoJob bad_action = ExampleJob("K<2>", "<X>");
  partner_.SetJobs(KestoPartner::JobsAnswer("T&1", {job, bad_action}));

  // True although one of the two jobs was refused: a refusal is part of a normal confirmation and
  // does not fail the exchange.
  EXPECT_TRUE(Exchange()) << log_.text();
  EXPECT_THAT(Rows("select JobID, JobVersion, passenger_name, notes from kesto_booking"),
              ElementsAre(id + "|1|O'Brien|" + notes));
  EXPECT_THAT(Rows("select JobId, pax_name, pax_phone from kesto_booking_passenger"),
              ElementsAre(id + "|O'Brien & Son|<none>"));
  EXPECT_THAT(Rows("select JobId, via_address from kesto_booking_via"), ElementsAre(id + "|" + via));
  // What went back to the partner is XML as well.
  EXPECT_THAT(Confirmations(), ElementsAre(id + "|O|0|NA", "K<2>|X|8004|Invalid Action: \"<X>\""));
  // Looks at the raw text, since parsing would hide whether the ampersand was escaped.
  EXPECT_THAT(partner_.Requests("ConfirmReceived")[0], HasSubstr("<TransCode>T&amp;1</TransCode>"));
  EXPECT_THAT(AlertEmail->Collected(), HasSubstr("Invalid Action: \"<X>\" JobID \"K<2>\", Kesto transaction code: \"T&1\""));
}

TEST_F(AvailJobsTest, JobsThatCannotBeStoredAreReportedAndLeaveNoRow) {
  // Prepares two refusals: K-2 already exists, so it cannot be added as new, and the trigger stops
  // a passenger named Refused. raise(abort) undoes only the failing statement, so removing the
  // job's earlier rows is left to the import.
  Sql("insert into kesto_booking (JobID, JobVersion) values ('K-2', 1);"
      "create trigger refuse_passenger before insert on kesto_booking_passenger when new.pax_name = 'Refused'"
      " begin select raise(abort, 'passenger refused'); end");
  KestoJob refused = ExampleJob("K-10", "A");
  // Ann goes in before the refused passenger, so the failure strikes when the job already has a
  // main row and one passenger to take back.
  refused.passengers = {{{"PaxName", "Ann"}}, {{"PaxName", "Refused"}}};
  refused.vias = {{{"ViaAddress", "Stop 1"}}};
  // The morning's 12 is 0 o'clock.
  KestoJob stored = ExampleJob("K-1", "A", {{"ReturnDate", "15/03/2024"}, {"ReturnTime", "12:15 AM"}});
  stored.passengers = {{{"PaxName", "Ann"}}};
  // Eight jobs that fail, each for its own reason or action, and a good one at the end, which
  // shows that the failures before it do not spoil the transaction for later jobs.
  partner_.SetJobs(KestoPartner::JobsAnswer(
      "T-7", {refused,
              ExampleJob("K-11", "A", {{"PickupDate", "31/02/2024"}}),
              ExampleJob("K-12", "A", {{"Seats", "2x"}}),
              ExampleJob("K-13", "A", {{"OriginalQuote", "12,5"}}),
              ExampleJob("K-14", "A", {{"LastChanged", "yesterday"}}),
              ExampleJob("K-2", "A"), ExampleJob("K-3", "E"), ExampleJob("K-4", "D"), stored}));

  EXPECT_TRUE(Exchange()) << log_.text();
  // The confirmation follows the order of the answer, with one entry per job. Amending or
  // cancelling an unknown job gives 8001, the other refusals here 8004, and the stored job O with
  // 0.
  EXPECT_THAT(
      Confirmations(),
      ElementsAre(
          HasSubstr("K-10|X|8004|Unable to insert booking record (Exception EOleException with message ("),
          "K-11|X|8004|\"31/02/2024 09:30\" is not a date and time of the format \"DD/MM/YYYY HH:NN\"",
          "K-12|X|8004|Unable to convert Seats from \"2x\"",
          "K-13|X|8004|Unable to read float from OriginalQuote \"12,5\"",
          "K-14|X|8004|'yesterday' is not a valid date and time",
          "K-2|X|8004|Job with the same JobID already added, cannot accept Action Assigned(A) for existing jobs",
          "K-3|X|8001|JobID not found", "K-4|X|8001|JobID not found", "K-1|O|0|NA"));
  EXPECT_THAT(partner_.Requests("ConfirmReceived")[0], HasSubstr("passenger refused"));
  // The refused job's main row and first passenger went with it.
  EXPECT_THAT(StoredJobs(), ElementsAre("K-1|1", "K-2|1"));
  EXPECT_THAT(Rows("select return_dz from kesto_booking where JobID = 'K-1'"), ElementsAre("2024-03-15 00:15:00.000"));
  EXPECT_THAT(Rows("select JobId, Passengerseqnum, pax_name from kesto_booking_passenger"), ElementsAre("K-1|1|Ann"));
  EXPECT_THAT(Rows("select count(*) from kesto_booking_via"), ElementsAre("0"));
  EXPECT_TRUE(log_.Contains("Failed to read date time from 'LastChanged' \"yesterday\" Exception \"EConvertError\" "
                       "('yesterday' is not a valid date and time)"));
  const std::string alerts = AlertEmail->Collected();
  EXPECT_THAT(alerts, HasSubstr("New job cannot be added\r\n----\r\nCannot add new JobID \"K-2\" because this JobID "
                                "already added to dorvik.kesto_booking, Kesto transaction code: \"T-7\""));
  EXPECT_THAT(alerts, HasSubstr("Amend - JobID not found\r\n----\r\nCannot find original JobID to amend JobID \"K-3\""));
  EXPECT_THAT(alerts, HasSubstr("Cancel - JobID not found\r\n----\r\nCannot find original JobID to cancel JobID \"K-4\""));
  // LastRun moves on even though most jobs were refused: they have been answered, so the period is
  // not asked for again.
  EXPECT_DOUBLE_EQ(RegOptions->GetFloat("LastRun"), testing_gw::FixedClocks::DefaultNow());
}

// A job whose failure takes the answer's transaction with it (the database
// rolled everything back) cannot be left out on its own: the whole answer
// fails and is asked for again.
TEST_F(AvailJobsTest, AJobWhoseRowsCannotBeUndoneFailsTheWholeAnswer) {
  // Unlike raise(abort), raise(rollback) ends the whole SQLite transaction, so the import has
  // nothing left to return to for this one job.
  Sql("create trigger lose_all before insert on kesto_booking_via when new.via_address = 'Lost'"
      " begin select raise(rollback, 'transaction lost'); end");
  KestoJob lost = ExampleJob("K-2", "A");
  lost.vias = {{{"ViaAddress", "Lost"}}};
  // The failing job stands between two good ones: K-1 was stored before the loss and goes with it,
  // and K-3 must not be written afterwards outside the transaction.
  partner_.SetJobs(KestoPartner::JobsAnswer("T-6", {ExampleJob("K-1", "A"), lost, ExampleJob("K-3", "A")}));

  EXPECT_FALSE(Exchange()) << log_.text();
  EXPECT_THAT(StoredJobs(), ElementsAre());
  // Nothing may be confirmed, or the partner would take jobs as stored that are gone. With LastRun
  // still at 0 the next run covers the same period.
  EXPECT_TRUE(partner_.Requests("ConfirmReceived").empty());
  EXPECT_EQ(RegOptions->GetFloat("LastRun"), 0);
  EXPECT_FALSE(dm_.InTransaction());
}

TEST_F(AvailJobsTest, ADatabaseErrorInTheVersionLookUpFailsTheJob) {
  // Without its tables the import already fails when it looks for an earlier version of the job.
  // The error has to end up in that job's confirmation and must not pass for "no earlier version".
  Sql("drop table kesto_booking_via; drop table kesto_booking_passenger; drop table kesto_booking");
  partner_.SetJobs(KestoPartner::JobsAnswer("T-8", {ExampleJob("K-1", "A")}));
  EXPECT_TRUE(Exchange()) << log_.text();
  EXPECT_THAT(Confirmations(), ElementsAre(HasSubstr("K-1|X|8004|")));
  EXPECT_THAT(Confirmations()[0], HasSubstr("kesto_booking"));
}

// Answers that carry no jobs to store: what is alerted, whether a
// confirmation goes, and whether LastRun moves.
TEST_F(AvailJobsTest, AnswersWithErrorsAreAlertedAndConfirmedWhenTheyNameATransaction) {
  // In the table, `result` goes with the transaction code: an answer that names one is confirmed
  // and counts as done, one without a code or without XML is not confirmed and fails. The same
  // flag decides below whether LastRun moves and whether the alert of a failed fetch is expected.
  struct Case {
    const char* what;
    std::string answer;
    bool confirm_accepted;
    const char* alert;  // a part of the alerts
    size_t confirmations;
    bool result;
  } cases[] = {
      // Its empty confirmation counts even when refused.
      {"the partner's database down", KestoPartner::JobsAnswer("T-1", "9004", "No DB", "0", {}), false,
       "Kesto gateway error\r\n----\r\nERROR: Invalid Supplier=\"\"\r\n\r\n<refused/>", 1, true},
      {"an error with a transaction", KestoPartner::JobsAnswer("T-2", "1", "Bad login", "0", {}), true,
       "Kesto gateway error\r\n----\r\nInvalid responce (ErrorCode=1, ErrorDesc=Bad login, TransCode=T-2)\r\n\r\n<?xml", 1, true},
      {"an error without a transaction", KestoPartner::JobsAnswer("", "1", "Bad login", "0", {}), true,
       "Kesto gateway error\r\n----\r\nInvalid responce (ErrorCode=1, ErrorDesc=Bad login, TransCode=)", 0, false},
      {"another request's answer", "<r><Request>CloseBooking</Request><TransCode>T-3</TransCode></r>", true,
       "Kesto gateway error\r\n----\r\nInvalid responce request (Request=CloseBooking)\r\n\r\n<r>", 1, true},
      {"no request list",
       "<r><Request>AvailableJobs</Request><TransCode>T-4</TransCode><ErrorCode>0</ErrorCode>"
       "<ErrorDesc>NA</ErrorDesc><RowsReturned>0</RowsReturned></r>",
       true, "Kesto gateway error\r\n----\r\nInvalid responce, unable to parse RequestList\r\n", 1, true},
      {"no XML", "Service Unavailable", true,
       "Kesto gateway error\r\n----\r\nUnable to process XML data (possible invalid XML)\r\n\r\nService Unavailable", 0, false},
  };
  for (const Case& c : cases) {
    // Each case has a partner of its own, so its count of confirmations starts at zero; the
    // address option is pointed at it before the request is made.
    testing_gw::KestoPartner partner;
    SetString("KestoSoapAddress", partner.WsdlUrl());
    partner.SetJobs(c.answer);
    // The partner accepts confirmations unless told otherwise, so only the refusing case replaces
    // the reply.
    if (!c.confirm_accepted)
      partner.SetReply("ConfirmReceived", [&](const std::string&) { return partner.service().Answer("<refused/>"); });
    // An earlier case may have moved LastRun, left alerts and filled the log. All three are reset
    // so that the checks below see this case alone; sending the collected alerts is what empties
    // them.
    RegOptions->SetFloat("LastRun", 0);
    AlertEmail->SendCollected();
    log_.Clear();

    TAvailJobsRequest request;
    request.Dm = &dm_;
    EXPECT_EQ(request.Execute(), c.result) << c.what;
    EXPECT_EQ(partner.Requests("ConfirmReceived").size(), c.confirmations) << c.what;
    // Also keeps the index [0] valid for the cases that send no confirmation. The list is expected
    // to be empty, as none of these answers brought a job to store.
    if (c.confirmations > 0) {
      EXPECT_THAT(Confirmed(partner.Requests("ConfirmReceived")[0]), ElementsAre()) << c.what;
    }
    EXPECT_EQ(RegOptions->GetFloat("LastRun"), c.result ? testing_gw::FixedClocks::DefaultNow() : 0) << c.what;
    const std::string alerts = AlertEmail->Collected();
    EXPECT_THAT(alerts, HasSubstr(c.alert)) << c.what;
    // Compares two truths, so the alert must be there when the exchange failed and must be absent
    // when it did not.
    EXPECT_EQ(alerts.find("ERROR: Failed to get jobs") != std::string::npos, !c.result) << c.what;
    EXPECT_FALSE(dm_.InTransaction()) << c.what;
  }
}

// The confirmation decides: refused, nothing of the answer stays and
// LastRun keeps its value, and the session goes into the alerts.
TEST_F(AvailJobsTest, ARefusedConfirmationRollsTheJobsBack) {
  // Every `answer` takes the accepting reply and changes a single field, so the other checks would
  // pass and the reported error points to that field. They are lambdas without captures, which is
  // why a plain function pointer can hold them.
  struct Case {
    const char* what;
    std::string (*answer)(const std::string& request);
    const char* error;
  } cases[] = {
      {"another supplier (case counts)",
       [](const std::string& r) {
         std::string a = KestoPartner::ConfirmAccepted(r);
         // Same letters in lower case, which shows that the supplier is compared exactly.
         return a.replace(a.find("DRV"), 3, "drv");
       },
       "ERROR: Invalid Supplier=\"drv\""},
      {"another transaction",
       [](const std::string& r) {
         std::string a = KestoPartner::ConfirmAccepted(r);
         // Returns a code other than the one just sent, as if the reply belonged to another
         // transaction.
         return a.replace(a.find("T-9"), 3, "T-5");
       },
       "ERROR: ERROR: Transaction Code do not match, original: \"T-9\", returned: \"T-5\"\r\n"},
      {"a failed result",
       [](const std::string& r) {
         std::string a = KestoPartner::ConfirmAccepted(r);
         // Searched with its angle brackets, so that only the whole text of an element is hit.
         return a.replace(a.find(">OK<"), 4, ">FAIL<");
       },
       "ERROR: Invalid Result=\"FAIL\""},
  };
  for (const Case& c : cases) {
    partner_.SetJobs(KestoPartner::JobsAnswer("T-9", {ExampleJob("K-1", "A")}));
    // The reply refers to `c` of this round; the next round replaces it before making another
    // call.
    partner_.SetReply("ConfirmReceived",
                      [&](const std::string& request) { return partner_.service().Answer(c.answer(request)); });
    AlertEmail->SendCollected();
    // False although the job itself was stored without trouble, because the verdict on the
    // confirmation decides for the whole answer. LastRun needs no reset between rounds, as no case
    // moves it.
    EXPECT_FALSE(Exchange()) << c.what;
    EXPECT_THAT(StoredJobs(), ElementsAre()) << c.what;
    EXPECT_EQ(RegOptions->GetFloat("LastRun"), 0) << c.what;
    const std::string alerts = AlertEmail->Collected();
    EXPECT_THAT(alerts, HasSubstr("Kesto gateway error\r\n----\r\n" + std::string(c.error))) << c.what;
    // The report still shows action O with code 0: the job had been stored when the confirmation
    // was written, and the rollback came only after the partner's refusal.
    EXPECT_THAT(alerts, HasSubstr("Jobs in current session\r\n----\r\nFound 1 jobs\r\nJobID: K-1, Action: A - after "
                                  "processing Action: O, ErrorCode: 0, ErrorDesc: NA\r\n"))
        << c.what;
    EXPECT_THAT(alerts, HasSubstr("Request A\r\n----\r\n")) << c.what;
    // Requests A and C both go into the alerts; the mask must be there, and the password itself
    // must appear nowhere in the collected text.
    EXPECT_THAT(alerts, HasSubstr("<Password>********</Password>")) << c.what;
    EXPECT_THAT(alerts, ::testing::Not(HasSubstr("s3cret"))) << c.what;
    EXPECT_TRUE(log_.Contains("Rollback")) << c.what;
  }
}

}  // namespace
}  // namespace bookfeed_test
