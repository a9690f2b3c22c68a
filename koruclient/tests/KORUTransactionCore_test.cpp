/*
 * Tests the transaction object that sits above the SOAP proxy: it checks parameters, makes the
 * call and turns the answer or a failure into result data with an error code. The fixture gives
 * each test its own registry root, log file and recording transport. A test prepares these,
 * creates the object with NewTransaction, calls operations and compares the results, the number of
 * requests and the log lines. Lines() destroys the log to read it, so it has to come after the
 * last operation.
 */
#include "koruclient/core/KORUTransactionCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "koruclient/core/LogFileu.h"
#include "koruclient/core/SoapTimeouts.h"
#include "koruclient/tests/FakeSoapTransport.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "testing/FixedClocks.h"
#include "testing/TempDir.h"
#include "vcl/Exception.h"

namespace koruclient {
namespace {

// The time the log entries are expected to carry under the fixture's fixed clocks. OwnLines finds
// the entry boundaries by this text, so it must match them exactly.
const std::string kStamp = "2024-03-05 07:08:09";

// The transaction object's own lines of a log: the entries with an empty
// name, in order (SOAP request and answer entries carry the operation's
// name and are left out).
std::vector<std::string> OwnLines(const std::string& log) {
  std::vector<std::string> lines;
  // An entry with an empty name has the colon straight after the stamp and a space. named_head
  // stops before the name and therefore matches the start of either kind of entry.
  const std::string head = kStamp + " : \r\n";
  const std::string named_head = kStamp + " ";
  size_t at = 0;
  while (at < log.size()) {
    // A blank line ends an entry only if a stamp follows, so a text may contain line breaks. One
    // that itself ends in CR LF, as the exception entry does, keeps that pair, because the match
    // starts at the last two pairs before the stamp.
    size_t end = log.find("\r\n\r\n" + named_head, at);
    // The last entry has no stamp after it, so its end is the end of the log less the four
    // characters of the closing CR LF pairs.
    end = end == std::string::npos ? log.size() - 4 : end;
    if (log.compare(at, head.size(), head) == 0) {
      lines.push_back(log.substr(at + head.size(), end - at - head.size()));
    }
    at = end + 4;
  }
  return lines;
}

class TransactionCoreTest : public ::testing::Test {
 protected:
  // The default answer is a successful authorisation; tests of other outcomes replace the body or
  // set failure, which takes precedence in the transport.
  void SetUp() override {
    transport_.answer = {200, SoapResponse("Authorise",
                                           "<ErrorCode>50001</ErrorCode><ErrorMessage>No Error."
                                           "</ErrorMessage><AuthStatus>8</AuthStatus>"
                                           "<Amount>12.50</Amount>")};
  }

  // Writes below the registry root that registry_ sets for this test. Call it before
  // NewTransaction, since the time-outs are already taken over once the object has been created.
  // It returns void because ASSERT_EQ needs that.
  void SetRegistry(const char* name, uint32_t value) {
    plat::UniqueHkey key;
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kKoruRegistryKey,
                                   plat::KEY_ALL_ACCESS, key.Put()),
              plat::ERROR_SUCCESS);
    plat::RegSetDword(key.get(), name, value);
  }

  // Hands over the log pointer as it is now, so the object must not be used for further operations
  // once Lines() has destroyed the log.
  std::unique_ptr<TKORUTransactionCore> NewTransaction(const std::string& address) {
    auto transaction = std::make_unique<TKORUTransactionCore>(transport_, log_.get());
    transaction->fUsername = "merchant";
    transaction->fPassword = "s3cret";
    transaction->fPSPID = "PSP1";
    transaction->fServerAddress = address;
    return transaction;
  }

  // Closes the log and returns the object's own lines.
  std::vector<std::string> Lines() {
    // Destroying the log writes a closing entry, which also has an empty name and so comes back
    // from OwnLines as the last line; it is dropped below.
    log_.reset();
    std::vector<std::string> lines = OwnLines(testing_gw::ReadFile(path_));
    lines.pop_back();  // "Closing LogFile"
    return lines;
  }

  // Parameters that pass all the checks, spaces in the card number included. A failing case
  // changes just what it is about, so the code returned can be put down to that change.
  static TAuthoriseParams ValidAuthorise() {
    TAuthoriseParams p;
    p.fCard.fPAN = "4111 1111 1111 1111";
    p.fPayment.fTransactionRef = "000042";
    p.fPayment.fAmount = "12.50";
    p.fPayment.fTxRefGUID = "{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}";
    return p;
  }

  // The order matters: tmp_ must exist before registry_ and path_, and path_ before log_.
  // Destruction runs backwards, so the log is closed before the directory object goes.
  testing_gw::FixedClocks clocks_;
  testing_gw::TempDir tmp_;
  testing_gw::ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  std::string path_ = tmp_.File("koruclient.log");
  std::unique_ptr<TLogMessage> log_ = std::make_unique<TLogMessage>(TLogSettings{1, path_});
  FakeSoapTransport transport_;
};

TEST_F(TransactionCoreTest, FailedChecksSendNothingAndEndAfterTheResultLine) {
  const struct {
    const char* what;
    std::function<void(TAuthoriseParams&)> change;
    int32_t code;
  } cases[] = {
      {"card number", [](TAuthoriseParams& p) { p.fCard.fPAN = "4111111111111112"; }, 51617},
      {"reference", [](TAuthoriseParams& p) { p.fPayment.fTransactionRef = "12345"; }, 51656},
      {"aux data", [](TAuthoriseParams& p) { p.fPayment.fAuxData = "x"; }, 51658},
      {"amount", [](TAuthoriseParams& p) { p.fPayment.fAmount = "0.09"; }, 51653},
      {"issue number", [](TAuthoriseParams& p) { p.fCard.fIssueNumber = "123"; }, 51627},
      {"CSC", [](TAuthoriseParams& p) { p.fCSC = "12345"; }, 51665},
      {"GUID", [](TAuthoriseParams& p) { p.fPayment.fTxRefGUID = "x"; }, 51659},
      {"card number and amount",
       [](TAuthoriseParams& p) {
         // With both wrong, the amount's code is the one returned and not 51617 for the card
         // number. An empty amount gives 51653 too, whereas letters raise an exception.
         p.fCard.fPAN = "1";
         p.fPayment.fAmount = "";
       },
       51653},
  };
  auto transaction = NewTransaction("https://pay.example/soap");
  for (const auto& c : cases) {
    TAuthoriseParams params = ValidAuthorise();
    c.change(params);
    const TTransactionResultData result = transaction->Authorise(params);
    EXPECT_EQ(result.fErrorCode, c.code) << c.what;
    // The parameters do carry a GUID, yet a failed check does not hand it back; a connection error
    // does.
    EXPECT_EQ(result.fTxRefGUID, "") << c.what;
  }
  EXPECT_TRUE(transport_.requests.empty());
  const std::vector<std::string> lines = Lines();
  // Eight cases with two lines each make 16, and no line for a finished call. The result of case i
  // is at 2 * i + 1, so the CSC case, number 5 counted from 0, is at 11.
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  EXPECT_EQ(lines[0], "------Called Authorise------");
  EXPECT_EQ(lines[1], "51617 : PAN failed LUHN(Check Sum) test.");
  EXPECT_EQ(lines[11], "51665 : CSC maximum size 4 digits");
}

TEST_F(TransactionCoreTest, SuccessfulAuthorisationIsConvertedAndLogged) {
  auto transaction = NewTransaction("https://pay.example/soap");
  const TTransactionResultData result = transaction->Authorise(ValidAuthorise());
  EXPECT_EQ(result.fErrorCode, 50001);
  EXPECT_EQ(result.fAuthStatus, 8);
  EXPECT_EQ(result.fAmount, 125000);
  ASSERT_EQ(transport_.requests.size(), 1u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "------Called Authorise------", "Creating Soap Object",
                         "Calling Soap->Authorise", "Decoding Soap Results", "50001 : No Error.",
                         "------Finished Authorise------"}));
}

TEST_F(TransactionCoreTest, ConnectionErrorNamesTheAddressAndKeepsTheCallersGuid) {
  // Stays set for the whole test, so each operation below meets the same connection error.
  transport_.failure = "Cannot connect to pay.example";
  auto transaction = NewTransaction("https://pay.example/soap");
  const TTransactionResultData result = transaction->Authorise(ValidAuthorise());
  EXPECT_EQ(result.fErrorCode, 51640);
  EXPECT_EQ(result.fErrorMessage, "Connection Error please check URL :https://pay.example/soap");
  EXPECT_EQ(result.fTxRefGUID, "{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}");
  // What happens to the GUID depends on the operation: Authorise and PostReversal return the
  // caller's, GetTransactionInfo leaves it empty, and Settle has only a code to return.
  EXPECT_EQ(transaction->GetTransactionInfo("{G}").fTxRefGUID, "");
  EXPECT_EQ(transaction->PostReversal("{G}").fTxRefGUID, "{G}");
  EXPECT_EQ(transaction->Settle("{G}"), 51640);
  const TTransactionSummariesData summaries = transaction->GetTransactions({});
  // An operation that returns a list reports its error as a single entry holding the code, so a
  // caller must look at the code before taking an entry for a transaction.
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].fErrorCode, 51640);
  TCreateTokenParams token;
  token.fCard.fPAN = "4111111111111111";
  EXPECT_EQ(transaction->CreateToken(token).fErrorCode, 51640);
  EXPECT_EQ(transport_.requests.size(), 6u);  // each sent once, never again

  const std::vector<std::string> lines = Lines();
  const std::vector<std::string> authorise(lines.begin(), lines.begin() + 4);
  EXPECT_EQ(authorise, (std::vector<std::string>{
                           "------Called Authorise------", "Creating Soap Object",
                           "Calling Soap->Authorise",
                           "******EXCEPTION\r\nCannot connect to pay.example\r\n"}));
  // Settle writes its code and the end line after a connection error too.
  const auto settle = std::find(lines.begin(), lines.end(), "------Called Settle------");
  // Settle writes six lines here: called, creating, calling, the exception, the code and finished.
  // The check makes sure that all six are there before offsets 4 and 5 are read.
  ASSERT_LE(settle + 6, lines.end());
  EXPECT_EQ(*(settle + 4), "51640 ");
  EXPECT_EQ(*(settle + 5), "------Finished Settle------");
}

TEST_F(TransactionCoreTest, AValueXmlCannotCarryIsRefusedNamingItsFieldAndNothingIsSent) {
  SetRegistry("ReturnExceptionDetail", 1);  // a refusal is no connection error: no detail
  auto transaction = NewTransaction("https://pay.example/soap");
  TAuthoriseParams params = ValidAuthorise();
  params.fHolder.fCardHolderName = "J\x1FSmith";
  const TTransactionResultData result = transaction->Authorise(params);
  EXPECT_EQ(result.fErrorCode, 51640);
  EXPECT_EQ(result.fErrorMessage, "Invalid XML character in CardHolderName : U+001F");
  // Nothing reached the service, so the caller's GUID is not returned, unlike after a connection
  // error.
  EXPECT_EQ(result.fTxRefGUID, "");

  // Changed on the existing object: the credentials are read at each call, so the next operation
  // meets the new password.
  transaction->fPassword = "pa\x02ss";
  EXPECT_EQ(transaction->Settle("{G}"), 51640);
  const TTransactionSummariesData summaries = transaction->GetTransactions({});
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].fErrorCode, 51640);
  EXPECT_EQ(summaries[0].fErrorMessage, "Invalid XML character in Password : U+0002");
  EXPECT_TRUE(transport_.requests.empty());

  const std::vector<std::string> lines = Lines();
  // Authorise and GetTransactions end with the code and message in one line, while Settle writes
  // the message, then the code alone, then its finishing line.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "------Called Authorise------", "Creating Soap Object",
                       "Calling Soap->Authorise",
                       "51640 : Invalid XML character in CardHolderName : U+001F",
                       "------Called Settle------", "Creating Soap Object", "Calling Soap->Settle",
                       "Invalid XML character in Password : U+0002", "51640 ",
                       "------Finished Settle------", "------Called GetTransactions------",
                       "Creating Soap Object", "Calling Soap->GetTransactions",
                       "51640 : Invalid XML character in Password : U+0002"}));
}

TEST_F(TransactionCoreTest, ExceptionDetailAndTimeOutsComeFromTheRegistry) {
  SetRegistry("ReturnExceptionDetail", 1);
  SetRegistry("WinInetConnectTimeOut", 3000);
  // A leftover value that creating the object has to replace: the registry holds no receive
  // time-out here, so 150000 is expected instead of 1.
  SetReceiveTimeout(1);
  transport_.failure = "Cannot connect to pay.example";
  std::vector<std::string> trace;
  auto transaction = NewTransaction("");
  transaction->fDebugTrace = [&](std::string_view line) { trace.emplace_back(line); };
  EXPECT_EQ(CurrentSoapTimeouts().fConnectTimeout, 3000u);
  EXPECT_EQ(CurrentSoapTimeouts().fReceiveTimeout, 150000u);
  // With the detail switched on, the transport's message follows the address; the address is empty
  // here, so nothing stands between the colon and the detail.
  EXPECT_EQ(transaction->GetBinInfo("4111", 0).fErrorMessage,
            "Connection Error please check URL : Cannot connect to pay.example");
  // A connection error leaves the trace without its "<--" line, whereas the missing PAN below is
  // an ordinary return and writes both.
  EXPECT_EQ(trace, std::vector<std::string>{"-->GetBinInfo"});
  trace.clear();
  const TCardInfoData missing = transaction->GetBinInfo("", 0);
  EXPECT_EQ(missing.fErrorCode, 51640);
  EXPECT_EQ(missing.fErrorMessage, "Missing PAN");
  EXPECT_EQ(trace, (std::vector<std::string>{"-->GetBinInfo", "<--GetBinInfo"}));
  EXPECT_EQ(transport_.requests.size(), 1u);
}

TEST_F(TransactionCoreTest, UnexpectedFailuresRaise) {
  auto transaction = NewTransaction("https://pay.example/soap");
  TAuthoriseParams letters = ValidAuthorise();
  letters.fPayment.fAmount = "ten";
  EXPECT_THROW(transaction->Authorise(letters), vcl::EConvertError);
  transport_.answer.fBody = SoapResponse("Authorise", "<Amount>1,50</Amount>");
  EXPECT_THROW(transaction->Authorise(ValidAuthorise()), vcl::EConvertError);
  transaction->fServerAddress = "ftp://pay.example/";
  EXPECT_THROW(transaction->Settle("{G}"), ESOAPHTTPException);
  // Only the second call was sent: the letters fail before sending, "1,50" fails while the answer
  // is converted, and the ftp address is refused when Settle uses it, as an exception and not as
  // code 51640.
  EXPECT_EQ(transport_.requests.size(), 1u);
}

TEST_F(TransactionCoreTest, TransactionsListedInOrderOrNone) {
  auto transaction = NewTransaction("https://pay.example/soap");
  transport_.answer.fBody = SoapResponse(
      "GetTransactions",
      "<TransactionSummary><TxRefGUID>a</TxRefGUID></TransactionSummary>"
      "<TransactionSummary><TxRefGUID>b</TxRefGUID><Amount>0.5</Amount></TransactionSummary>");
  const TTransactionSummariesData two = transaction->GetTransactions({});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].fTxRefGUID, "a");
  EXPECT_EQ(two[1].fAmount, 5000);
  // An empty result gives an empty list, which differs from an error, where one entry carries the
  // code.
  transport_.answer.fBody = SoapResponse("GetTransactions", "");
  EXPECT_TRUE(transaction->GetTransactions({}).empty());
}

}  // namespace
}  // namespace koruclient
