// The earlier build end to end: the program installed and started through
// the service manager, without a job mapping beside it, runs its first
// cycle against the partner on 127.0.0.1, a database file and an SMTP sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookfeedsvc/earlier/tests/EarlierFixture.h"

namespace bookfeed_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_gw::KestoJob;
using testing_gw::KestoPartner;

// Every column of the earlier build's row but the two time stamps.
constexpr char kMainRow[] =
    "select Action, Passenger, Mobile, Notes, Service, PickupAdd1, PickupAdd2, PickupTown, PickupCounty,"
    " PickupPostCode, DropOffAdd1, DropOffAdd2, DropOffTown, DropOffCounty, DropOffPostCode, Company, Site,"
    " Booker, BookerContact, TravelID, TravelNotes, ChangeNotes, AllDayBooking, WaitAndReturn, JobID, Seats,"
    " ReturnJob, PaymentType, kesto_address_id_from, kesto_address_id_to, OriginalQuote, PickupDateTime,"
    " LastChanged, JobVersion, user_id_updt, user_id_add from kesto_booking";

std::string JobDetail(const std::string& action, const std::string& code, const std::string& desc) {
  return "\t\t<JobDetail>\r\n\t\t\t<JobID>101</JobID>\r\n\t\t\t<Action>" + action + "</Action>\r\n\t\t\t<ErrorCode>" +
         code + "</ErrorCode>\r\n\t\t\t<ErrorDesc>" + desc + "</ErrorDesc>\r\n\t\t</JobDetail>\r\n";
}

// The "Version <v>" lines of the log's last start.
int VersionLines(const std::string& log) {
  int count = 0;
  for (size_t at = log.find("Version ", log.rfind("Starting...")); at != std::string::npos;
       at = log.find("Version ", at + 1))
    if (at == 0 || log[at - 1] == '\n' || log[at - 1] == '\t') ++count;
  return count;
}

// Job 101 arrives three times in one answer: new, then the same again,
// which the first one's row (with its null kesto_address_id_from) matches
// in every column, then with one element changed.
TEST_F(EarlierServiceTest, ANewJobGetsItsMainRowAndAnIdenticalOneIsConfirmedWithoutARow) {
  KestoJob job = EarlierJob("101", "A");
  job.passengers = {{{"PaxName", "Ann"}, {"PaxPhone", ""}}};
  job.vias = {{{"ViaAddress", "Station"}, {"ViaPostCode", "LS2 2BB"}}};
  partner_.SetJobs(KestoPartner::JobsAnswer("T-200", {job, job, EarlierJob("101", "A", {{"Seats", "3"}})}));
  InstallAndStart();
  WaitForCycle();

  EXPECT_THAT(Rows(kMainRow),
              ElementsAre("A|Ann O'Neil|07700 900123| Ring twice |Exec|1 High St||Leeds|West Yorkshire|LS1 1AA|"
                          "Airport|Terminal 2|Manchester||M90 1QX|Acme|HQ|Bob|0113 4960|TR-9|||N|Y|101|0|0|2|null|7|"
                          "40.5|2005-01-31 14:30:00.000|2004-01-01 00:00:00.000|1|KESTO_GATEWAY|KESTO_GATEWAY"));
  EXPECT_THAT(Rows("select count(*) from kesto_booking where stamp_add_dz is null or stamp_updt_dz is null"),
              ElementsAre("0"));
  EXPECT_THAT(Rows("select (select count(*) from kesto_booking_passenger) + (select count(*) from kesto_booking_via)"),
              ElementsAre("0"));

  const std::vector<std::string> confirmed = partner_.Requests("ConfirmReceived");
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(confirmed[0],
            "<?xml version=\"1.0\"?>\r\n<KESTORequest>\r\n\t<UserID>gateway</UserID>\r\n\t<Password>s3cret</Password>\r\n"
            "\t<Supplier>DRV</Supplier>\r\n\t<Request>ConfirmReceived</Request>\r\n\t<TransCode>T-200</TransCode>\r\n"
            "\t<RequestList>\r\n" +
                JobDetail("O", "0", "NA") + JobDetail("O", "0", "NA") +
                JobDetail("X", "8004",
                          "Job with the same JobID already added, cannot accept Action Assigned(A) for existing jobs") +
                "\t</RequestList>\r\n</KESTORequest>\r\n");

  // The rejection's alert goes out as plain text, as its copy holds it.
  ASSERT_TRUE(sink_.WaitForSessions(1));
  const std::string mail = sink_.Sessions()[0].mails.at(0).data;
  const size_t body = mail.find("\r\n\r\n") + 4;
  EXPECT_THAT(mail.substr(0, body), Not(HasSubstr("Content-Transfer-Encoding")));
  const std::vector<std::string> copies = FilesIn("email");
  ASSERT_EQ(copies.size(), 1u);
  const std::string copy = FileBeside("email/" + copies[0]);
  EXPECT_EQ(mail.substr(body), copy + "\r\n");
  EXPECT_THAT(copy, HasSubstr("\r\nNew job cannot be added\r\n----\r\nCannot add new JobID \"101\" because this JobID "
                              "already added to dorvik.kesto_booking, Kesto transaction code: \"T-200\""));

  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("WARNING: Kesto Sending identical job to the job already in dorvik.kesto_booking"));
  EXPECT_THAT(log, HasSubstr("WARNING: Kesto Sending NOT identical job to the job already in dorvik.kesto_booking"));
  EXPECT_THAT(log, HasSubstr("Executing \"insert into dorvik.kesto_booking (\"Action\", "));
  EXPECT_EQ(VersionLines(log), 1) << log;
  EXPECT_THAT(testing_gw::RunProcess({Bin("scmtool"), "config", kService}).out,
              HasSubstr("DISPLAY_NAME: ___Kesto to Dorvik gateway\n"));
  StopService();
}

}  // namespace
}  // namespace bookfeed_test
