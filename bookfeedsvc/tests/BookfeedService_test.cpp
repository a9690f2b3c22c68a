// bookfeedsvc end to end: the program installed and started through the
// service manager runs its first cycle against the partner on 127.0.0.1,
// a database file and an SMTP sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "bookfeedsvc/tests/BookfeedServiceFixture.h"
#include "kivlib/kivRegOptions.h"
#include "net/QuotedPrintable.h"
#include "platform/shared_memory.h"

namespace bookfeed_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_gw::KestoJob;
using testing_gw::KestoPartner;

// A job of the example mapping. Without DropOffAdd2 the drop-off address
// holds two separators in a row.
KestoJob Job(const std::string& id, const std::string& action, const std::string& notes, const std::string& mobile) {
  // The values come back in the stored rows: "14/03/2024" with "12:05 PM" is read as 2024-03-14
  // 12:05, and Seats "0" stays 0. Empty texts differ by column: an empty Mobile is stored as null,
  // empty Notes as an empty text.
  return ExampleJob(id, action,
                    {{"Passenger", "Ann O'Neil"}, {"Mobile", mobile}, {"Notes", notes}, {"PickupAdd2", "Flat 2"},
                     {"DropOffAdd2", ""}, {"Seats", "0"}, {"ReturnDate", "14/03/2024"}, {"ReturnTime", "12:05 PM"}});
}

// The new, the changed and the cancelled job of the tests, the latter two
// stored with version 1 before.
std::vector<KestoJob> ThreeJobs() {
  // Quotes, an ampersand, an apostrophe and angle brackets must survive both the XML of the answer
  // and the SQL of the insert.
  KestoJob added = Job("K-1", "A", "Ring \"twice\" & wait", "07700 900123");
  added.passengers = {{{"PaxName", "Ann O'Neil"}, {"PaxPhone", ""}}, {{"PaxName", "Bob"}, {"PaxPhone", "0113 4960"}}};
  added.vias = {{{"ViaAddress", "Station <north>"}, {"ViaPostCode", "LS2 2BB"}}};
  // The confirmation and the alert mail list the jobs in this order, so the expected texts below
  // depend on it.
  return {added, Job("K-2", "E", "", ""), Job("K-3", "D", "cancelled", "")};
}

// Everything is arranged before the program starts, because its first cycle begins about a second
// later and takes whatever the database and the partner hold then.
class BookfeedCycle : public BookfeedServiceTest {
 protected:
  void SetUp() override {
    BookfeedServiceTest::SetUp();
    // The seeded versions fill three columns only, so their other columns read null later and show
    // that the service adds version 2 instead of changing version 1. The booking row is a priced
    // job of account 7, with 30 and 10.5 making up its quote.
    Sql("insert into kesto_booking (JobID, JobVersion, Action) values ('K-2', 1, 'A');"
        "insert into kesto_booking (JobID, JobVersion, Action) values ('K-3', 1, 'A');"
        "insert into lookup values ('BA', 'BA', 7);"
        "insert into booking values (1, 5001, 'PP', 'N', 'N', 7, 30, 10.5, 2, 0, 1.25)");
    partner_.SetJobs(KestoPartner::JobsAnswer("T-100", ThreeJobs()));
  }
};

TEST_F(BookfeedCycle, NewChangedAndCancelledJobsAreStoredConfirmedAndThePricedJobClosed) {
  InstallAndStart();
  WaitForCycle();

  EXPECT_THAT(
      Rows("select JobID, JobVersion, Action, passenger_name, mobile, notes, pickup_address, pickup_postcode,"
           " dropoff_address, seats, kesto_address_id_from, original_quote, pickup_dz, return_dz, last_changed_dz,"
           " user_id_updt, user_id_add from kesto_booking order by JobID, JobVersion"),
      ElementsAre("K-1|1|A|Ann O'Neil|07700 900123|Ring \"twice\" & wait|1 High St, Flat 2, Leeds|LS1 1AA|Airport, , "
                  "Manchester|0|null|40.5|2024-03-14 09:30:00.000|2024-03-14 12:05:00.000|2024-03-13 "
                  "18:00:00.000|KESTO_GATEWAY|KESTO_GATEWAY",
                  "K-2|1|A|null|null|null|null|null|null|null|null|null|null|null|null|null|null",
                  "K-2|2|E|Ann O'Neil|null||1 High St, Flat 2, Leeds|LS1 1AA|Airport, , Manchester|0|null|40.5|2024-03-14 "
                  "09:30:00.000|2024-03-14 12:05:00.000|2024-03-13 18:00:00.000|KESTO_GATEWAY|KESTO_GATEWAY",
                  "K-3|1|A|null|null|null|null|null|null|null|null|null|null|null|null|null|null",
                  "K-3|2|D|Ann O'Neil|null|cancelled|1 High St, Flat 2, Leeds|LS1 1AA|Airport, , Manchester|0|null|40.5|"
                  "2024-03-14 09:30:00.000|2024-03-14 12:05:00.000|2024-03-13 18:00:00.000|KESTO_GATEWAY|"
                  "KESTO_GATEWAY"));
  // Times of the service's own clock cannot be compared exactly, so this counts the rows that
  // break the rule and expects none.
  EXPECT_THAT(Rows("select count(*) from kesto_booking where JobVersion > 1 and (stamp_add_dz is null or"
                   " stamp_updt_dz is null or received_dz < 45000)"),
              ElementsAre("0"));
  // Only K-1 brings passengers. An empty PaxPhone is stored as null.
  EXPECT_THAT(Rows("select Passengerseqnum, JobId, JobVersion, pax_name, pax_phone from kesto_booking_passenger"
                   " order by 1"),
              ElementsAre("1|K-1|1|Ann O'Neil|null", "2|K-1|1|Bob|0113 4960"));
  EXPECT_THAT(Rows("select viaseqnum, JobId, JobVersion, via_address, via_postcode from kesto_booking_via"),
              ElementsAre("1|K-1|1|Station <north>|LS2 2BB"));

  // The exchange: jobs since 1899 asked for, all three confirmed, LastRun
  // moved on, the priced job reported and marked.
  const std::vector<std::string> asked = partner_.Requests("AvailableJobs");
  // The one-hour interval keeps a second cycle out of the test, so one request is exact. The
  // assertion also guards the index that follows.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0], HasSubstr("<DateStamp>30-12-1899 00:00:00</DateStamp>"));
  const std::vector<std::string> confirmed = partner_.Requests("ConfirmReceived");
  ASSERT_EQ(confirmed.size(), 1u);
  const std::string job = "\t\t<JobDetail>\r\n\t\t\t<JobID>K-%</JobID>\r\n\t\t\t<Action>O</Action>\r\n"
                          "\t\t\t<ErrorCode>0</ErrorCode>\r\n\t\t\t<ErrorDesc>NA</ErrorDesc>\r\n\t\t</JobDetail>\r\n";
  // The template is copied for each call, and the digit takes the place of '%': '2' gives K-2.
  // Action is O for all three, whatever action the job came with.
  const auto job_detail = [&](char id) { std::string s = job; s[s.find('%')] = id; return s; };
  // The whole request is compared, so tabs, line ends and the order of elements count too.
  EXPECT_EQ(confirmed[0],
            "<?xml version=\"1.0\"?>\r\n<KESTORequest>\r\n\t<UserID>gateway</UserID>\r\n\t<Password>s3cret</Password>\r\n"
            "\t<Supplier>DRV</Supplier>\r\n\t<Request>ConfirmReceived</Request>\r\n\t<TransCode>T-100</TransCode>\r\n"
            "\t<RequestList>\r\n" + job_detail('1') + job_detail('2') + job_detail('3') +
                "\t</RequestList>\r\n</KESTORequest>\r\n");
  // LastRun counts days from 30 December 1899, so 45000 is 15 March 2023. It was 0 before the
  // cycle, which is why the request above asks from 1899.
  EXPECT_GT(RegOptions->GetFloat("LastRun"), 45000.0);
  const std::vector<std::string> closed = partner_.Requests("CloseBooking");
  ASSERT_EQ(closed.size(), 1u);
  // Job 5001 is in the booking table and not among the three received, so closing works from the
  // table. The quote is 30 + 10.5 = 40.5.
  EXPECT_THAT(closed[0], HasSubstr("<JobID>5001</JobID>\r\n\t<Action>C</Action>\r\n\r\n\t<OriginalQuote>40.5</OriginalQuote>"
                                   "\r\n\t<ExtWaiting>2</ExtWaiting>\r\n\t<ExtParking>0</ExtParking>"));
  EXPECT_THAT(Rows("select kesto_priced_ind from booking"), ElementsAre("Y"));

  // The schedule: the first cycle a second after the start, the next one
  // an interval after the exchange.
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Sheduling next run (delay = 1000 ms)"));
  // The pattern takes 3000000 to 3999999 ms, so the delay need not be exactly the configured
  // 3600000.
  EXPECT_THAT(log, ::testing::ContainsRegex("Sheduling next run \\(delay = 3[0-9]{6} ms\\)"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("s3cret")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr(testing_gw::kSaPassword)));
  EXPECT_EQ(sink_.Sessions().size(), 0u) << "no alert in a cycle that went well";

  // The watchdog sees the service's process.
  std::unique_ptr<plat::SharedMemory> block = plat::SharedMemory::Open("KestoGatewayExchange");
  ASSERT_TRUE(block);
  const std::string query = Query();
  const auto* bytes = static_cast<const uint8_t*>(block->data());
  // The process id is stored lowest byte first: 0x39, 0x30, 0, 0 give 12345. The top byte is cast
  // before its shift because a set high bit would not fit a signed int. The name follows from byte
  // 4, ended by a zero.
  const uint32_t pid = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  // The line end keeps an id such as 123 from matching 1234.
  EXPECT_THAT(query, HasSubstr("PID: " + std::to_string(pid) + "\n"));
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 4), "bookfeedsvc");
  StopService();
}

TEST_F(BookfeedCycle, ARefusedConfirmationRollsEverythingBackAndMailsTheSession) {
  // The reply is the accepted one with only its result changed, so nothing else can cause the
  // refusal. The 4 is the length of ">OK<"; if that text were absent, replace would throw.
  partner_.SetReply("ConfirmReceived", [&](const std::string& request) {
    std::string answer = KestoPartner::ConfirmAccepted(request);
    return partner_.service().Answer(answer.replace(answer.find(">OK<"), 4, ">ERR<"));
  });
  InstallAndStart();
  WaitForCycle();

  // Only the seeded versions are left: the new job and both second versions were written in the
  // transaction that the refusal undoes.
  EXPECT_THAT(Rows("select JobID, JobVersion from kesto_booking order by 1, 2"), ElementsAre("K-2|1", "K-3|1"));
  EXPECT_THAT(Rows("select count(*) from kesto_booking_passenger"), ElementsAre("0"));
  // LastRun stays at its starting value, so the same jobs can be asked for again.
  EXPECT_EQ(RegOptions->GetFloat("LastRun"), 0.0);
  ASSERT_TRUE(sink_.WaitForSessions(1));
  // Quoted-printable breaks long lines and encodes some characters, so the phrases can be found
  // only after decoding.
  const std::string mail = net::QuotedPrintableDecode(sink_.Sessions()[0].mails.at(0).data);
  EXPECT_THAT(mail, HasSubstr("Kesto gateway error\r\n----\r\nERROR: Invalid Result=\"ERR\"\r\n\r\n<?xml"));
  // The jobs show O and code 0 because storing them had succeeded; only the confirmation failed.
  EXPECT_THAT(mail, HasSubstr("Jobs in current session\r\n----\r\nFound 3 jobs\r\n"
                              "JobID: K-1, Action: A - after processing Action: O, ErrorCode: 0, ErrorDesc: NA\r\n"
                              "JobID: K-2, Action: E - after processing Action: O, ErrorCode: 0, ErrorDesc: NA\r\n"
                              "JobID: K-3, Action: D - after processing Action: O, ErrorCode: 0, ErrorDesc: NA\r\n"));
  EXPECT_THAT(mail, HasSubstr("ERROR: Failed to get jobs"));
  EXPECT_THAT(mail, ::testing::Not(HasSubstr("s3cret")));
  // The service goes on; a copy of the mail stays beside it.
  EXPECT_THAT(Query(), HasSubstr("STATE: 4 RUNNING"));
  EXPECT_EQ(FilesIn("email").size(), 1u);
  StopService();
}

TEST_F(BookfeedCycle, AStopDuringThePartnersAnswerEndsTheCycleAndRollsItBack) {
  // The partner holds the confirmation's answer until the test ends.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // The handler shares ownership of the flag, since the partner may still be running it when the
  // test body has ended. Its own limit of 120 seconds ends the wait even if an assertion leaves
  // the test before the release.
  partner_.SetReply("ConfirmReceived", [this, release](const std::string& request) {
    testing_gw::Eventually([&] { return release->load(); }, "the test's release", std::chrono::seconds(120));
    return partner_.service().Answer(KestoPartner::ConfirmAccepted(request));
  });
  InstallAndStart();
  // Once the request has arrived, the service is waiting for an answer that will not come, and the
  // stop falls in that wait.
  ASSERT_TRUE(testing_gw::Eventually([&] { return partner_.Requests("ConfirmReceived").size() == 1; },
                                     "the confirmation", kCycleLimit));
  const auto start = std::chrono::steady_clock::now();
  StopService();
  // The limit lies far below the 120 seconds of the handler, so a stop that waited for the answer
  // would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  *release = true;

  EXPECT_THAT(Rows("select JobID, JobVersion from kesto_booking order by 1, 2"), ElementsAre("K-2|1", "K-3|1"));
  EXPECT_EQ(RegOptions->GetFloat("LastRun"), 0.0);
  // The closing step comes after the confirmation, so a cycle stopped there must not reach it.
  EXPECT_TRUE(partner_.Requests("CloseBooking").empty());
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Rollback"));
  // The finishing line is logged for a cycle that was cut short too, so it does not tell success
  // from failure.
  EXPECT_THAT(log, HasSubstr("TKestoEngine.CMDoSync finished"));
  EXPECT_THAT(log, HasSubstr("Endine is going to shut down now"));
}

}  // namespace
}  // namespace bookfeed_test
