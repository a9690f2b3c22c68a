// cardpaysvc end to end: the real program installed and started through
// the service manager, its first scheduled run against a database file,
// the payment client library registered with comreg and a fake card
// processor on 127.0.0.1. The run comes 5 to 20 s after the start and
// pauses 10 s between payments: these tests take real time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cardpaysvc/tests/support/PaymentTestBed.h"
#include "kivlib/tests/support/LogFileText.h"
#include "net/QuotedPrintable.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"
#include "testing/Eventually.h"
#include "testing/SmtpSink.h"

namespace cardpay_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_gw::HttpTestReply;
using testing_gw::SoapTestCall;

// The first run's delay, two pauses and the work, under the sanitizers.
constexpr std::chrono::seconds kRunLimit{120};

// Sets up a private service manager folder, registry, database, processor and mail sink, but
// starts nothing. A test inserts its payments and sets the processor's script first, then calls
// Install and Start, because the service works in a process of its own from then on.
class CardPayService : public ::testing::Test {
 protected:
  CardPayService() {
    // The dump folder is not created here, which is why Written checks that a folder exists.
    for (const char* folder : {"scm", "registry", "pipes", "logs"})
      std::filesystem::create_directory(files_.File(folder));
    options_.service = "GwCardPayE2E";
    options_.pipe = "GwCardPayE2E";
    options_.db_file = testing_gw::MakeSaDatabase(files_, "dorvik.db");
    EXPECT_EQ(testing_gw::PlainSqliteExec(options_.db_file, kPaymentTable), "");
    options_.server = processor_.Url(kServicePath);
    options_.smtp_port = smtp_.PortText();
    options_.log_file = files_.File("logs/cardpay.log");
    options_.dump_dir = files_.File("dumps");
    RegisterClientInstall(files_);
    RegisterKoruclient();
    SetKoruValue("LoggingLevel", 1);
    SetKoruText("LogPath", files_.File("logs/koruclient.log"));
    // Written last, since it captures the database path, processor address and mail port that were
    // filled in above.
    testing_gw::WriteFile(options_file_, OptionsXml(options_));
  }
  // Undoes only the steps that succeeded, also when an assertion ended the test early. The service
  // is stopped before it is removed, and the processor goes last so that it outlives its client.
  ~CardPayService() override {
    if (running_) Scm({"stop", options_.service});
    if (installed_) testing_gw::RunProcess({program_, "-u", options_file_});
    processor_.Stop();
  }

  static std::string Bin(const std::string& name) { return std::string(GW_BIN_DIR) + "/" + name; }
  testing_gw::ProcessResult Scm(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Bin("scmtool")};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_gw::RunProcess(argv);
  }

  // The assertions return from this helper alone. installed_ is set after both have passed, so a
  // failed installation is not followed by a removal.
  void Install() {
    const auto installed = testing_gw::RunProcess({program_, "-i", options_file_});
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    ASSERT_EQ(installed.out, "Installing service... Done\n");
    installed_ = true;
  }
  void Start() {
    const auto started = Scm({"start", options_.service});
    ASSERT_EQ(started.exit_code, 0) << started.out << started.err << Log();
    running_ = true;
  }
  void Stop() {
    const auto stopped = Scm({"stop", options_.service});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.out << stopped.err;
    // Cleared whatever the result of the stop, so the destructor does not ask for a second one.
    running_ = false;
    const auto query = Scm({"query", options_.service});
    EXPECT_THAT(query.out, HasSubstr("STATE: 1 STOPPED"));
    // Status 0 shows that the process ended by itself through main and was not killed.
    EXPECT_THAT(query.out, HasSubstr("exited with status 0"));
  }
  // Returns 0 when the service cannot be opened or queried, so a caller must check before using
  // the result as a process id.
  uint32_t ProcessId() {
    plat::UniqueServiceHandle scm(plat::OpenSCManager("", plat::SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle service(plat::OpenService(scm.get(), options_.service, plat::SERVICE_QUERY_STATUS));
    plat::SERVICE_STATUS_PROCESS status;
    return service.valid() && plat::QueryServiceStatusEx(service.get(), &status) ? status.dwProcessId : 0;
  }

  // The service's log files, each line without its date stamp and indent.
  std::string Log() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(files_.File("logs"))) {
      // The payment client library logs into the same folder as koruclient.log; the prefix keeps
      // its lines out.
      if (!entry.path().filename().string().starts_with("cardpay")) continue;
      const std::string lines = testing_gw::LogFileText(testing_gw::ReadFile(entry.path().string()));
      // Copies each line from its first character that is not a tab. For "\t\tSleeping...\n",
      // `end` is 13 and text_at is 2, so 12 characters are copied, newline included, and the next
      // line starts at 14. The text must end with a newline, because each step goes to end + 1.
      for (size_t at = 0; at < lines.size();) {
        const size_t end = lines.find('\n', at);
        const size_t text_at = std::min(lines.find_first_not_of('\t', at), end);
        text += lines.substr(text_at, end + 1 - text_at);
        at = end + 1;
      }
    }
    return text;
  }
  // Counts whole lines only. The newline put in front lets the first line match as well.
  size_t Logged(const std::string& line) const {
    const std::string log = "\n" + Log();
    size_t count = 0;
    // The search resumes one character on, not behind the match, because neighbouring lines share
    // a newline. In "\nA\nA\n" the line A is found at 0 and again at 2, giving 2.
    for (size_t at = log.find("\n" + line + "\n"); at != std::string::npos; at = log.find("\n" + line + "\n", at + 1))
      ++count;
    return count;
  }
  ::testing::AssertionResult WaitLogged(const std::string& line, size_t times = 1) {
    // Succeeds with `times` or more occurrences; a test that needs an exact number checks Logged
    // afterwards.
    return testing_gw::Eventually([&] { return Logged(line) >= times; }, "the line " + line, kRunLimit);
  }
  std::vector<std::string> Rows(const std::string& sql) { return SqliteRows(options_.db_file, sql); }

  // Every file the service wrote beside the database (logs, dumps, the
  // client library's log, the outbox), and every mail, as one text each.
  std::vector<std::pair<std::string, std::string>> Written() const {
    std::vector<std::pair<std::string, std::string>> written;
    for (const char* folder : {"logs", "dumps"}) {
      if (!std::filesystem::exists(files_.File(folder))) continue;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(files_.File(folder)))
        if (entry.is_regular_file())
          written.emplace_back(entry.path().string(), testing_gw::ReadFile(entry.path().string()));
    }
    // Mail is decoded first, since quoted-printable may break or escape a text and so hide it from
    // a search.
    for (const auto& session : smtp_.Sessions())
      for (const auto& mail : session.mails)
        written.emplace_back("mail to " + mail.rcpts.front(), net::QuotedPrintableDecode(mail.data));
    return written;
  }

  // Declared first because the members below build their paths from it. It is therefore also
  // destroyed last, after the environment variables are released.
  testing_gw::TempDir files_;
  testing_gw::ScopedEnv scm_root_{"GW_SCM_ROOT", files_.File("scm")};
  testing_gw::ScopedEnv registry_root_{"GW_REGISTRY_ROOT", files_.File("registry")};
  testing_gw::ScopedEnv pipe_root_{"GW_PIPE_ROOT", files_.File("pipes")};
  testing_gw::FakeSoapService processor_;
  testing_gw::SmtpSink smtp_;
  Options options_;
  std::string options_file_ = files_.File("cardpaysvc.xml");
  std::string program_ = Bin("cardpaysvc");
  // These two flags tell the destructor what is left to undo.
  bool installed_ = false;
  bool running_ = false;
};

// Covers the three ways a payment can end in a single run: authorised, declined by the processor,
// and refused by the client library before sending. It then checks the requests, statements, rows,
// pauses, report and dumps, and searches everything written for card data.
TEST_F(CardPayService, ARunAuthorisesDeclinesAndRejectsAndKeepsNoCardDataAnywhere) {
  const Payment authorised{.id = 1, .pan = "4111111111111111", .csc = "0427", .ref = "42"};
  const Payment declined{.id = 2, .pan = "5555555555554444", .csc = "0913", .ref = "314159"};
  // Fails the card-number check of the client library: never sent.
  const Payment rejected{.id = 3, .pan = "4111111111111112", .csc = "0258", .ref = "7", .invoice = "INV-3"};
  for (const Payment& p : {authorised, declined, rejected}) InsertPayment(options_.db_file, kCardKey, p);
  // Shared with the script, which belongs to the processor and may still be running after a failed
  // assertion has left this function.
  auto release = std::make_shared<std::atomic<bool>>(false);
  processor_.SetScript([release](const SoapTestCall& call) {
    // Reference "42" arrives padded to six digits. Its reply is held back until the test has read
    // the rows, so the state during an open request can be observed.
    if (call.body.find("<TransactionRef>000042<") != std::string::npos) {
      testing_gw::Eventually([&] { return release->load(); }, "the test's release", kRunLimit);
      return AuthoriseReply(50001, "No Error.", 8,
                            "<CardScheme>VISA</CardScheme><Authcode>A1B2</Authcode>"
                            "<MaskedCardNo>411111******1111</MaskedCardNo><ProcessStatus>1</ProcessStatus>");
    }
    // Reached by the second payment alone, as the third is never sent.
    return AuthoriseReply(50001, "No Error.", 9, "<CardScheme>MC</CardScheme><ResponseMsg>DECLINED</ResponseMsg>");
  });
  Install();
  const auto config = Scm({"config", options_.service});
  // Start type 2 is the automatic start, with the machine.
  EXPECT_THAT(config.out, HasSubstr("START_TYPE: 2\n"));
  EXPECT_THAT(config.out, HasSubstr("BINARY_PATH_NAME: \"" + program_ + "\" " + options_file_ + "\n"));
  Start();

  // The first row is in "Z" with its GUID while its request is out.
  ASSERT_TRUE(processor_.WaitForCalls(1, kRunLimit)) << Log();
  // Sorted by status, not by id, so the marked row comes last: P, P, Z.
  const std::vector<std::string> marked = Rows("select dorvik_status_code, mw_txrefguid from cc_payment order by 1");
  *release = true;
  // One declined and one rejected payment still make a successful run, because the run's result
  // depends on Execute completing and not on the outcome of each payment.
  ASSERT_TRUE(WaitLogged("Synchronization finished Success")) << Log();
  // Read again after the run: the comparison with `marked` shows that the final UPDATE left the
  // GUID as it was.
  const std::vector<std::string> guids = Rows("select mw_txrefguid from cc_payment order by cc_payment_id");
  ASSERT_EQ(guids.size(), 3u);
  EXPECT_THAT(marked, ElementsAre("P|null", "P|null", "Z|" + guids[0]));

  // One request each for the two cards that passed the check.
  ASSERT_EQ(processor_.Calls().size(), 2u);
  EXPECT_THAT(processor_.Calls()[0].body, HasSubstr("<PAN>4111111111111111</PAN>"));
  EXPECT_THAT(processor_.Calls()[1].body, HasSubstr("<TransactionRef>314159</TransactionRef>"));

  // The statements as run, and the rows as they are left.
  std::vector<std::string> updates;
  const std::string log = Log();
  // The group captures the statement without its log prefix, up to the end of the line.
  const std::regex executing("Executing (update [^\n]*)");
  for (std::sregex_iterator it(log.begin(), log.end(), executing), end; it != end; ++it)
    updates.push_back((*it)[1]);
  const std::string tail = ", stamp_updt_dz=GETDATE(), user_id_updt='CPAY' where cc_payment_id=";
  // Each payment gives two statements, the mark and then the outcome, and is finished before the
  // next is marked. Elements missing from a reply show up as '' for text and '0' for numbers, such
  // as mw_cardtype and mw_processseconds. The rejected payment has the short column list of
  // AddErrorResult.
  EXPECT_THAT(
      updates,
      ElementsAre("update dorvik.cc_payment set dorvik_status_code='Z', mw_txrefguid='" + guids[0] +
                      "' where cc_payment_id=1",
                  "update dorvik.cc_payment set mw_errorcode='50001', mw_errormessage='No Error.', "
                  "mw_cardscheme='VISA', mw_cardtype='', mw_messageno='', mw_authstatus='8', mw_authcode='A1B2', "
                  "mw_responsemsg='', mw_referralphoneno='', mw_txdate=GETDATE(), mw_processstatus='1', "
                  "mw_processseconds='0', dorvik_status_code='C'" + tail + "1",
                  "update dorvik.cc_payment set dorvik_status_code='Z', mw_txrefguid='" + guids[1] +
                      "' where cc_payment_id=2",
                  "update dorvik.cc_payment set mw_errorcode='50001', mw_errormessage='No Error.', "
                  "mw_cardscheme='MC', mw_cardtype='', mw_messageno='', mw_authstatus='9', mw_authcode='', "
                  "mw_responsemsg='DECLINED', mw_referralphoneno='', mw_txdate=GETDATE(), mw_processstatus='0', "
                  "mw_processseconds='0', dorvik_status_code='F'" + tail + "2",
                  "update dorvik.cc_payment set dorvik_status_code='Z', mw_txrefguid='" + guids[2] +
                      "' where cc_payment_id=3",
                  "update dorvik.cc_payment set mw_errorcode='51617', mw_errormessage='PAN failed LUHN(Check Sum) "
                  "test.', mw_responsemsg='617-Card # failed-CC', dorvik_status_code='F'" + tail + "3"));
  // The declined row has an empty mw_authcode because its UPDATE wrote ''. The rejected row has
  // null there, since its UPDATE never named the column.
  EXPECT_THAT(Rows("select cc_payment_id, dorvik_status_code, mw_errorcode, mw_authstatus, mw_authcode, "
                   "mw_responsemsg, user_id_updt from cc_payment order by 1"),
              ElementsAre("1|C|50001|8|A1B2||CPAY", "2|F|50001|9||DECLINED|CPAY",
                          "3|F|51617|null|null|617-Card # failed-CC|CPAY"));
  // Three payments take two pauses: one between each pair and none after the last.
  EXPECT_EQ(Logged("Sleeping..."), 2u);

  // One error report, naming the rejected payment.
  ASSERT_TRUE(smtp_.WaitForSessions(1));
  const std::vector<std::pair<std::string, std::string>> written = Written();
  std::vector<std::string> mails;
  for (const auto& [name, text] : written)
    if (name.starts_with("mail to ")) mails.push_back(name);
  EXPECT_THAT(mails, ElementsAre("mail to ops@example.test"));
  // The dumps: the transaction object and the result of each authorisation.
  size_t before_auth = 0;
  size_t results = 0;
  for (const auto& [name, text] : written) {
    if (name.ends_with("_before_auth")) {
      ++before_auth;
      EXPECT_THAT(text, HasSubstr("\r\nPassword = ********\r\n"));
    }
    // Adds 1 for a name with this ending and 0 otherwise.
    results += name.ends_with("_res");
    if (name.starts_with("mail to ")) {
      EXPECT_THAT(text, HasSubstr("Auth failed: 617-Card # failed-CC\r\ndorvik_invoice_id: INV-3\r\n"));
    }
  }
  // The rejected payment is dumped as well, although no request left for it.
  EXPECT_EQ(before_auth, 3u);
  EXPECT_EQ(results, 3u);

  // No card number, security code, password or key in any of them.
  const std::vector<std::string> secrets = {authorised.pan, declined.pan, rejected.pan, kCardKey,
                                            kMerchantPassword, testing_gw::kSaPassword};
  // GUIDs are masked before the search for security codes: a group such as "-0427-" stands between
  // hyphens and would count as a number of its own.
  const std::regex guid("\\{[0-9A-F-]{36}\\}");
  for (const auto& [name, text] : written) {
    for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << name;
    // A security code is four digits: looked for as a number of its own,
    // outside the GUIDs.
    const std::string without_guids = std::regex_replace(text, guid, "{GUID}");
    // The code must have no digit on either side: "csc=0427;" is found, "10427" is not.
    for (const Payment* p : {&authorised, &declined, &rejected})
      EXPECT_FALSE(std::regex_search(without_guids, std::regex("(^|[^0-9])" + p->csc + "([^0-9]|$)")))
          << p->csc << " in " << name;
  }
  // Six dumps, one mail and the service's log make 8. Without this floor the searches above could
  // pass by finding nothing to read.
  EXPECT_GE(written.size(), 8u);

  Stop();
  // Checked after the stop, because the engine is destroyed only when the service's loop has
  // ended.
  EXPECT_EQ(Logged("TCcEng.Destroy"), 1u);
}

// Kills the service while a request is open, then starts it again. The committed mark must keep
// the payment out of the next run, since the processor may already have charged the card.
TEST_F(CardPayService, APaymentKilledInFlightStaysMarkedAndIsNeverSentAgain) {
  InsertPayment(options_.db_file, kCardKey, {});
  auto release = std::make_shared<std::atomic<bool>>(false);
  // The reply is withheld, so the request is sure to be unanswered when the process dies.
  processor_.SetScript([release](const SoapTestCall&) {
    testing_gw::Eventually([&] { return release->load(); }, "the test's release", kRunLimit);
    return AuthoriseReply(50001, "No Error.", 8);
  });
  Install();
  Start();
  ASSERT_TRUE(processor_.WaitForCalls(1, kRunLimit)) << Log();
  const std::vector<std::string> marked = Rows("select dorvik_status_code, mw_txrefguid from cc_payment");
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_TRUE(marked[0].starts_with("Z|{")) << marked[0];

  const uint32_t pid = ProcessId();
  // Guards the kill below: process id 0 would signal the test's own process group.
  ASSERT_GT(pid, 0u);
  // SIGKILL cannot be caught, so no destructor or stop hook runs and the database keeps only what
  // was committed before.
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
  // The service manager may notice the death a little later, so its state is polled before the new
  // start.
  ASSERT_TRUE(testing_gw::Eventually([&] { return Scm({"query", options_.service}).out.find("STATE: 1 STOPPED") !=
                                                  std::string::npos; },
                                     "the killed service reads as stopped"));
  *release = true;

  // Started again, its first run finds nothing pending.
  Start();
  // The killed process never finished its run, so the first such line comes from the second one.
  ASSERT_TRUE(WaitLogged("Synchronization finished Success")) << Log();
  EXPECT_EQ(Logged("No pending records"), 1u);
  // Status and GUID are exactly those read before the kill.
  EXPECT_THAT(Rows("select dorvik_status_code, mw_txrefguid from cc_payment"), ElementsAre(marked[0]));
  // Still the one call from before the kill, so the restart sent nothing.
  EXPECT_EQ(processor_.Calls().size(), 1u);
  Stop();
}

}  // namespace
}  // namespace cardpay_test
