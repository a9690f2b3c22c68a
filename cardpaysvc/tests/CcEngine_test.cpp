// The engine's payment runs against a database file, the registered
// payment client library and a fake card processor: the rows' statuses and
// statements, what the processor received, the reports and dumps; the
// paths that stop a run; a processor that never answers; a stop during a
// run; the control pipe.
#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <regex>

#include "cardpaysvc/tests/CcEngineFixture.h"
#include "net/QuotedPrintable.h"
#include "platform/com/com_create.h"
#include "testing/ParamName.h"

namespace cardpay_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing_gw::HttpTestReply;
using testing_gw::SoapTestCall;

const char kGuid[] = "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}";

// The text of element `name` in a request body.
std::string Element(const std::string& body, const std::string& name) {
  const size_t open = body.find("<" + name + ">");
  if (open == std::string::npos) return "(none)";
  const size_t start = open + name.size() + 2;
  return body.substr(start, body.find("</" + name + ">", start) - start);
}

// Every mail of the sink, its body decoded.
std::string Mails(const testing_gw::SmtpSink& sink) {
  std::string all;
  for (const auto& session : sink.Sessions())
    for (const auto& mail : session.mails) all += net::QuotedPrintableDecode(mail.data);
  return all;
}

TEST_F(CcEngineTest, RowsOfARunAreMarkedAuthorisedAndWrittenBackOneByOne) {
  options_.transactions = true;
  WriteOptions();
  Payment authorised;
  Payment unhandled{.id = 2, .pan = "5555555555554444", .csc = "0913", .ref = "1234567", .invoice = "INV-2"};
  Payment refused{.id = 3, .pan = "4000056655665556", .csc = "", .ref = "7", .account = "O'Hara"};
  for (const Payment& p : {authorised, unhandled, refused}) Insert(p);
  // While a request is in flight, its row as another connection sees it.
  std::vector<std::string> in_flight;
  vcl::Mutex in_flight_lock;
  const std::vector<HttpTestReply> replies = {
      AuthoriseReply(50001, "No Error.", 8,
                     "<CardScheme>VISA</CardScheme><CardType>Debit</CardType><MessageNo>0001</MessageNo>"
                     "<Authcode>A1B2</Authcode><ResponseMsg>AUTH CODE:A1B2</ResponseMsg>"
                     "<TxDate>2026-01-02T10:11:12</TxDate><ProcessStatus>1</ProcessStatus>"
                     "<ProcessSeconds>2</ProcessSeconds><MaskedCardNo>411111******1111</MaskedCardNo>"),
      AuthoriseReply(50001, "No Error.", 27, "<CardScheme>MC</CardScheme>"),
      AuthoriseReply(51612, "Card isn't valid", 0)};
  processor_.SetScript([&](const SoapTestCall& call) {
    vcl::MutexLock lock(in_flight_lock);
    const std::string id = Element(call.body, "TransactionRef") == "000042" ? "1"
                           : Element(call.body, "TransactionRef") == "1234567" ? "2" : "3";
    for (const std::string& row : Rows("select cc_payment_id, dorvik_status_code, mw_txrefguid from cc_payment "
                                       "where cc_payment_id = " + id))
      in_flight.push_back(row);
    return replies[in_flight.size() - 1];
  });
  StartEngine();
  RunFirst("Success");

  // What the processor received: the card fields restored, the reference
  // padded to six digits, the row's GUID.
  const std::vector<SoapTestCall> calls = processor_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  const std::vector<std::string> guids = Rows("select mw_txrefguid from cc_payment order by cc_payment_id");
  ASSERT_EQ(guids.size(), 3u);
  const Payment* sent[] = {&authorised, &unhandled, &refused};
  const char* refs[] = {"000042", "1234567", "000007"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Element(calls[i].body, "Username"), kMerchant);
    EXPECT_EQ(Element(calls[i].body, "PSPID"), kPspid);
    EXPECT_EQ(Element(calls[i].body, "PAN"), sent[i]->pan);
    EXPECT_EQ(Element(calls[i].body, "ExpiryDate"), "1229");
    EXPECT_EQ(Element(calls[i].body, "CSC"), sent[i]->csc);
    EXPECT_EQ(Element(calls[i].body, "TransactionRef"), refs[i]);
    EXPECT_EQ(Element(calls[i].body, "Amount"), "12.50");
    EXPECT_EQ(Element(calls[i].body, "Currency"), "GBP");
    EXPECT_EQ(Element(calls[i].body, "TxRefGUID"), guids[i]);
    EXPECT_THAT(guids[i], MatchesRegex(kGuid));
  }
  // Each row was in "Z" with its GUID, committed, while its request was out.
  EXPECT_THAT(in_flight, ElementsAre("1|Z|" + guids[0], "2|Z|" + guids[1], "3|Z|" + guids[2]));

  // The statements, in order: the mark, then the outcome in one UPDATE.
  const std::vector<std::string> updates = Updates();
  ASSERT_EQ(updates.size(), 6u) << log_.text();
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(updates[2 * i], "update dorvik.cc_payment set dorvik_status_code='Z', mw_txrefguid='" + guids[i] +
                                  "' where cc_payment_id=" + std::to_string(i + 1));
  EXPECT_EQ(updates[1],
            "update dorvik.cc_payment set mw_errorcode='50001', mw_errormessage='No Error.', mw_cardscheme='VISA', "
            "mw_cardtype='Debit', mw_messageno='0001', mw_authstatus='8', mw_authcode='A1B2', "
            "mw_responsemsg='AUTH CODE:A1B2', mw_referralphoneno='', mw_txdate=GETDATE(), mw_processstatus='1', "
            "mw_processseconds='2', dorvik_status_code='C', stamp_updt_dz=GETDATE(), user_id_updt='CPAY' "
            "where cc_payment_id=1");
  EXPECT_EQ(updates[3],
            "update dorvik.cc_payment set mw_errorcode='50001', mw_errormessage='No Error.', mw_cardscheme='MC', "
            "mw_cardtype='', mw_messageno='', mw_authstatus='27', mw_authcode='', mw_responsemsg='', "
            "mw_referralphoneno='', mw_txdate=GETDATE(), mw_processstatus='0', mw_processseconds='0', "
            "dorvik_status_code='F', stamp_updt_dz=GETDATE(), user_id_updt='CPAY' where cc_payment_id=2");
  // A code without a short text writes an empty one; the quote is doubled.
  EXPECT_EQ(updates[5],
            "update dorvik.cc_payment set mw_errorcode='51612', mw_errormessage='Card isn''t valid', "
            "mw_responsemsg='', dorvik_status_code='F', stamp_updt_dz=GETDATE(), user_id_updt='CPAY' "
            "where cc_payment_id=3");
  EXPECT_THAT(Rows("select cc_payment_id, dorvik_status_code, mw_errorcode, mw_errormessage, mw_authstatus, "
                   "user_id_updt, stamp_updt_dz is not null, mw_txdate is not null from cc_payment"),
              ElementsAre("1|C|50001|No Error.|8|CPAY|1|1", "2|F|50001|No Error.|27|CPAY|1|1",
                          "3|F|51612|Card isn't valid|null|CPAY|1|0"));

  // Two pauses of ten seconds between three rows.
  EXPECT_EQ(Count("Sleeping..."), 2u);
  EXPECT_THAT(Pauses(), ElementsAre(10000, 10000));
  EXPECT_TRUE(Logged("AuthStatus: 27 (CSC Failed)"));
  EXPECT_TRUE(Logged("DEBUG: This AuthStatus not handled (27) !!!"));
  EXPECT_TRUE(Logged("r_mw_transactionref corrected = 000007"));
  EXPECT_TRUE(WaitLogged("Scheduling sync process delay = 60000 ms"));

  // The reports: the failed authorisation in the error report, the
  // unhandled status in the debug report.
  ASSERT_TRUE(smtp_.WaitForSessions(1));
  const std::string mails = Mails(smtp_);
  EXPECT_THAT(mails, HasSubstr("ERROR: Auth failed ErrorCode: 51612, (Card isn't valid)"));
  EXPECT_THAT(mails, HasSubstr("Auth failed: \r\ndorvik_invoice_id: INV-1\r\ndorvik_account_name: O'Hara\r\n"
                               "dorvik_sub_account_name: Sub\r\ndorvik_sage_account_ref: SAGE3\r\n---"));
  EXPECT_THAT(mails, HasSubstr("DEBUG: This AuthStatus not handled (27) !!!"));

  // The dumps of the transaction object before each authorisation and of
  // each result.
  size_t before_auth = 0;
  size_t results = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(files_.File("dump"))) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string text = testing_gw::ReadFile(entry.path().string());
    if (name.ends_with("_before_auth")) {
      ++before_auth;
      EXPECT_EQ(text, "ServerAddress = " + options_.server + "\r\nUsername = " + kMerchant +
                          "\r\nPassword = ********\r\nPSPID = " + kPspid + "\r\n");
    }
    if (name.ends_with("_res")) {
      ++results;
      EXPECT_THAT(text, HasSubstr("ErrorCode = "));
    }
    for (const Payment* p : sent) EXPECT_THAT(text, Not(HasSubstr(p->pan))) << name;
    EXPECT_THAT(text, Not(HasSubstr(kMerchantPassword))) << name;
  }
  EXPECT_EQ(before_auth, 3u);
  EXPECT_EQ(results, 3u);
  for (const Payment* p : sent) EXPECT_THAT(log_.text(), Not(HasSubstr(p->pan)));
}

// A path that stops a run: what it does to the rows (the first, and the
// second that the run does not reach), what it logs, and that the run ends
// as failed, mails its reports and schedules the next.
struct StopCase {
  const char* name;
  std::function<void(Options&, Payment&)> prepare;
  const char* first_row;  // status, GUID set, error code
  const char* logged;     // a line that holds this
  size_t calls;           // requests the processor received
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase kStopCases[] = {
    {"ClientNotRegistered",
     [](Options&, Payment&) {
       const auto removed =
           testing_gw::RunProcess({std::string(GW_BIN_DIR) + "/comreg", "-u", KORUCLIENT_LIBRARY});
       EXPECT_EQ(removed.exit_code, 0) << removed.err;
     },
     "P|0|null", "Failed to execute merrow payment Exception \"EOleSysError\" (Class not registered)", 0},
    {"AmountNotANumber", [](Options&, Payment& p) { p.amount = "ten"; }, "F|1|null",
     "DEBUG: record not updated normally", 0},
    {"FinalUpdateFails",
     [](Options& o, Payment&) {
       EXPECT_EQ(testing_gw::PlainSqliteExec(o.db_file,
                                             "create trigger refuse before update of mw_errorcode on cc_payment "
                                             "begin select raise(abort, 'result refused'); end"),
                 "");
     },
     "C|1|null", "DEBUG: record not updated normally", 1},
    {"WrongCardKey", [](Options& o, Payment&) { o.cckey = "another-key"; }, "P|0|null",
     "ERROR: Card field mw_pan of record 1 does not unscramble to digits", 0},
    {"CardFieldNotDigits", [](Options&, Payment& p) { p.csc = "4x2"; }, "P|0|null",
     "ERROR: Card field mw_csc of record 1 does not unscramble to digits", 0},
    {"MerrowOptionMissing", [](Options& o, Payment&) { o.server.clear(); }, "P|0|null",
     "ERROR: The option merrow/server is empty", 0},
};

class CcEngineStops : public CcEngineTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CcEngineStops, LeaveTheRowsAsTheyMustBeAndEndTheRunFailed) {
  const StopCase& c = GetParam();
  Payment first;
  c.prepare(options_, first);
  WriteOptions();
  Insert(first);
  Insert({.id = 2, .pan = "5555555555554444"});
  processor_.SetReplies({AuthoriseReply(50001, "No Error.", 8)});
  StartEngine();
  RunFirst("Failure");

  EXPECT_THAT(Rows("select dorvik_status_code, mw_txrefguid is not null, mw_errorcode from cc_payment "
                   "order by cc_payment_id"),
              ElementsAre(c.first_row, "P|0|null"));
  EXPECT_EQ(processor_.Calls().size(), c.calls);
  const std::vector<std::string> lines = Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(c.logged) != std::string::npos; }))
      << log_.text();
  EXPECT_TRUE(Logged("Synchronization finished Failure"));
  EXPECT_EQ(Count("Sleeping..."), 0u);
  EXPECT_EQ(engine_.load()->LastResult(), "Failed ");
  EXPECT_TRUE(WaitLogged("Scheduling sync process delay = 60000 ms"));
  ASSERT_TRUE(smtp_.WaitForSessions(1));
  EXPECT_THAT(Mails(smtp_), HasSubstr(c.logged));
}

INSTANTIATE_TEST_SUITE_P(Paths, CcEngineStops, ::testing::ValuesIn(kStopCases), testing_gw::ParamName());

TEST_F(CcEngineTest, AProcessorThatNeverAnswersEndsTheCallByTheReceiveTimeOutAndTheRowIsNotSentAgain) {
  SetKoruValue("WinInetRecieveTimeOut", 300);
  processor_.SetReplies({HttpTestReply::Silence()});
  Insert({});
  StartEngine();
  RunFirst("Success");
  EXPECT_THAT(Rows("select dorvik_status_code, mw_errorcode, mw_responsemsg from cc_payment"),
              ElementsAre("F|51640|640-Comms error-Mw"));
  // The next run finds nothing to send.
  clock_.Advance(60000);
  ASSERT_TRUE(AdvanceUntilLogged("Synchronization finished Success", 2));
  EXPECT_TRUE(Logged("No pending records"));
  EXPECT_EQ(processor_.Calls().size(), 1u);
}

TEST_F(CcEngineTest, AStopDuringARunClosesItAndItsReportsGoOutWithTheNextStart) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  processor_.SetScript([release](const SoapTestCall& call) {
    if (Element(call.body, "TransactionRef") == "000042") {
      testing_gw::Eventually([&] { return release->load(); }, "the test's release");
      return AuthoriseReply(51649, "Declined", 9);
    }
    return AuthoriseReply(50001, "No Error.", 8);
  });
  Insert({});
  Insert({.id = 2, .pan = "5555555555554444", .ref = "100001"});
  StartEngine();
  ASSERT_TRUE(EngineIdle());
  clock_.Advance(5000);
  ASSERT_TRUE(processor_.WaitForCalls(1));
  EngineServiceStop();
  *release = true;
  ASSERT_TRUE(testing_gw::Eventually([&] { return loop_ended_.load(); }, "the loop's end"));
  thread_.join();

  // The run went through its rows; its end was cut short by the stop.
  EXPECT_THAT(Rows("select dorvik_status_code from cc_payment order by cc_payment_id"), ElementsAre("F", "C"));
  EXPECT_FALSE(Logged("Synchronization finished Success"));
  EXPECT_TRUE(Logged("Closing connection to database"));
  EXPECT_TRUE(Logged("Sending emails stopped: 1 mails stay in the outbox")) << log_.text();
  EXPECT_TRUE(smtp_.Sessions().empty());

  // The service's next start sends the report at its first run's end.
  NewMailer();
  StartEngine();
  RunFirst("Success");
  ASSERT_TRUE(smtp_.WaitForSessions(1));
  EXPECT_THAT(Mails(smtp_), HasSubstr("Auth failed: 649-Tx Declined-Mw\r\ndorvik_invoice_id: INV-1"));
}

TEST_F(CcEngineTest, PipeRequestsAreLoggedAndAnsweredWithNothingAndManualModeRunsNothing) {
  options_.manual = true;
  WriteOptions();
  EXPECT_TRUE(LoadOptions());
  StartEngine();
  EXPECT_TRUE(WaitLogged("working in Manual mode"));
  const int indent = ProcessLog().Indent();
  for (const char* request : {"status", "start sync", "version", "shutdown", "test email", "x", "y", "z", "1", "2"}) {
    TPipeRecord reply;
    ASSERT_TRUE(PipeCall(PipePath(".", options_.pipe), {kPipeKindRequest, request}, 10000, reply)) << request;
    EXPECT_EQ(reply.Text, "") << request;
    EXPECT_EQ(Count(std::string("PIPE command \"") + request + "\""), 1u) << request;
  }
  EXPECT_EQ(ProcessLog().Indent(), indent);
  clock_.Advance(3600000);
  ASSERT_TRUE(EngineIdle());
  EXPECT_FALSE(Logged("Starting synchronization processes"));
  EXPECT_TRUE(smtp_.Sessions().empty());
}

}  // namespace
}  // namespace cardpay_test
