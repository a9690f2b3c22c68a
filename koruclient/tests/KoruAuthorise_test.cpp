// Authorise through libkoruclient.so against the fake payment service on
// 127.0.0.1, called the way cardpaysvc calls it: input checks that refuse
// without a request, the unexpected failures that end the COM call, the
// request on the wire and the converted answer, connection errors,
// hostile answers, and what the client log keeps.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "koruclient/tests/KoruLibraryTest.h"
#include "platform/com/com_create.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "testing/Eventually.h"
#include "testing/ParamName.h"

namespace koruclient {
namespace {

using plat::ComPtr;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testing_gw::HttpTestReply;
using IR = IKORUTransactionResult;

// The result fields of a successful answer, shared by the tests that need one. The amount has five
// decimals, one more than a CURRENCY can hold, so reading it back exercises the rounding. There is
// no AuxData element, so that property has to read as empty text.
const std::string kGood =
    "<ErrorCode>50001</ErrorCode><ErrorMessage>No Error.</ErrorMessage><TxID>9</TxID>"
    "<TxRefGUID>{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}</TxRefGUID><CardScheme>VISA</CardScheme>"
    "<AuthStatus>8</AuthStatus><Authcode>A1B2</Authcode><Amount>12.34565</Amount>"
    "<MaskedCardNo>411111******1111</MaskedCardNo><ProcessStatus>1</ProcessStatus>";

using KoruAuthoriseTest = KoruLibraryTest;

// One refused call. Each row starts from the AuthoriseArgs defaults, which pass every check, so
// the expected code comes only from the fields that `change` sets.
struct CheckCase {
  const char* name;
  std::function<void(AuthoriseArgs&)> change;
  int32_t code;
  std::string message;
};

// googletest finds this overload through the namespace of the type and prints the row's name on
// failure instead of its raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// These texts are compared whole with the result's message, so spelling, spaces and case are all
// part of what is tested.
const std::string kLuhn = "PAN failed LUHN(Check Sum) test.";
const std::string kRef = "TransactionRef is less than 6 or greater than 15 charecters.";
const std::string kAmount = "Amount can not be less than 0.10";

// Most single-fault rows sit just outside a limit: references of 5 and 16 characters against 6 to
// 15, 0.09 against 0.10, three issue digits against two. The default card number has a Luhn sum of
// 30, and ending it in 2 makes 31, which is no multiple of ten. 400000000002 sums to 8 + 2 = 10
// and would pass that sum, so its row shows that twelve digits are refused under the same code and
// text. The later rows combine faults to pin down which one is reported.
const CheckCase kChecks[] = {
    {"PanFailsLuhn", [](AuthoriseArgs& a) { a.PAN = "4111 1111 1111 1112"; }, 51617, kLuhn},
    {"PanOfTwelveDigits", [](AuthoriseArgs& a) { a.PAN = "400000000002"; }, 51617, kLuhn},
    {"RefOfFive", [](AuthoriseArgs& a) { a.TransactionRef = "12345"; }, 51656, kRef},
    {"RefOfSixteen", [](AuthoriseArgs& a) { a.TransactionRef = "1234567890123456"; }, 51656, kRef},
    {"AuxDataWithoutMethod", [](AuthoriseArgs& a) { a.AuxData = "x"; }, 51658,
     "Missing AuxDataEncodingMethod."},
    {"AmountEmpty", [](AuthoriseArgs& a) { a.Amount = ""; }, 51653, kAmount},
    {"AmountNine", [](AuthoriseArgs& a) { a.Amount = "0.09"; }, 51653, kAmount},
    {"IssueOfThree", [](AuthoriseArgs& a) { a.IssueNumber = "123"; }, 51627,
     "IssueNumber maximum size 2 digits"},
    {"CscOfFive", [](AuthoriseArgs& a) { a.CSC = "12345"; }, 51665, "CSC maximum size 4 digits"},
    {"GuidWithoutBraces", [](AuthoriseArgs& a) { a.TxRefGUID = "00000000-0000-0000-0000-000000000000"; },
     51659, "Invalid GUID format : 00000000-0000-0000-0000-000000000000"},
    // The reference is checked only while the card number passes.
    {"PanFailsAndRefShort",
     [](AuthoriseArgs& a) {
       // Each value fails on its own, the card number with 51617 and the reference with 51656. The
       // row expects the card number's code to stand.
       a.PAN = "4111111111111112";
       a.TransactionRef = "123";
     },
     51617, kLuhn},
    // The last failing check decides.
    {"PanFailsAndAmountLow",
     [](AuthoriseArgs& a) {
       // The amount's 51653 replaces the 51617 that the card number had already set.
       a.PAN = "4111111111111112";
       a.Amount = "0.05";
     },
     51653, kAmount},
    {"RefAndCsc",
     [](AuthoriseArgs& a) {
       // The card number is good here, so the reference is checked and fails with 51656, which the
       // CSC's 51665 then replaces.
       a.TransactionRef = "1";
       a.CSC = "12345";
     },
     51665, "CSC maximum size 4 digits"},
    {"EveryCheckFails",
     [](AuthoriseArgs& a) {
       // With every field wrong, the GUID's code is the one left, so its check has to stay the
       // last. Moving it ahead of another check changes what callers see.
       a.PAN = "1";
       a.TransactionRef = "1";
       a.AuxData = "x";
       a.Amount = "";
       a.IssueNumber = "123";
       a.CSC = "12345";
       a.TxRefGUID = "nope";
     },
     51659, "Invalid GUID format : nope"},
};

// Combines the library fixture with a table row, so each row gets its own registry, library load
// and fake service.
class KoruAuthoriseChecks : public KoruLibraryTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(KoruAuthoriseChecks, RefuseWithoutARequest) {
  const CheckCase& c = GetParam();
  ComPtr<IKORUTransaction> transaction = NewTransaction();
  AuthoriseArgs args;
  c.change(args);
  ComPtr<IR> result;
  // A refused input is not a COM failure: the call returns S_OK and a result object, and the
  // refusal is in its ErrorCode.
  ASSERT_EQ(CallAuthorise(transaction.Get(), args, &result), plat::S_OK);
  EXPECT_EQ(IntOf(result.Get(), &IR::get_ErrorCode), c.code);
  EXPECT_EQ(TextOf(result.Get(), &IR::get_ErrorMessage), c.message);
  // The arguments carry a GUID in most rows, yet a refusal leaves the result's GUID empty. A
  // connection error, by contrast, hands the caller's GUID back.
  EXPECT_EQ(TextOf(result.Get(), &IR::get_TxRefGUID), "");
  EXPECT_TRUE(service_.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, KoruAuthoriseChecks, testing::ValuesIn(kChecks), testing_gw::ParamName());

TEST_F(KoruAuthoriseTest, UnexpectedFailuresEndTheCallWithErrorInformation) {
  // Queued before any call but meant for the last one. The first two calls fail before they send
  // anything, so they must not use it up.
  service_.SetReplies({ServiceAnswer("Authorise", "<ErrorCode>50001</ErrorCode><Amount>1,50</Amount>")});
  ComPtr<IKORUTransaction> transaction = NewTransaction();
  AuthoriseArgs letters;
  // Text that is no number ends the call, whereas an empty amount is refused with 51653 and S_OK,
  // as the table above shows.
  letters.Amount = "ten";
  ComPtr<IR> result;
  EXPECT_EQ(CallAuthorise(transaction.Get(), letters, &result), plat::E_UNEXPECTED);
  EXPECT_EQ(result.Get(), nullptr);
  // The error information belongs to the thread, so it is read right after the failing call,
  // before another call can replace it.
  EXPECT_EQ(TakeErrorInfo(), "'ten' is not a valid floating point value|koruclient.KORUTransaction");

  // NewTransaction expects S_OK from putting this address, so the scheme is turned down only when
  // an operation is called.
  ComPtr<IKORUTransaction> ftp = NewTransaction("ftp://pay.example/soap");
  EXPECT_EQ(CallAuthorise(ftp.Get(), AuthoriseArgs(), &result), plat::E_UNEXPECTED);
  EXPECT_EQ(result.Get(), nullptr);
  EXPECT_EQ(TakeErrorInfo(),
            "Invalid url 'ftp://pay.example/soap' - only supports 'http' and 'https' schemes"
            "|koruclient.KORUTransaction");
  // This has to come before the third call, which does reach the service.
  EXPECT_TRUE(service_.Calls().empty());

  // An answer whose amount is no number.
  EXPECT_EQ(CallAuthorise(transaction.Get(), AuthoriseArgs(), &result), plat::E_UNEXPECTED);
  EXPECT_THAT(TakeErrorInfo(), StartsWith("'1,50' is not a valid floating point value|"));
  // The one request is the third call's: here the failure lies in converting the answer, so the
  // payment request had already gone out.
  EXPECT_EQ(service_.Calls().size(), 1u);
}

TEST_F(KoruAuthoriseTest, RequestGoesOutInTheServicesOrderAndTheAnswerIsConverted) {
  service_.SetReplies({ServiceAnswer("Authorise", kGood)});
  ComPtr<IKORUTransaction> transaction = NewTransaction();
  AuthoriseArgs args;
  // Holds characters that would break the XML if written raw. RequestElements parses the body, so
  // the plain name in the expected list is found only if the escaping was right.
  args.CardHolderName = "O'Brien & <Sons>";
  ComPtr<IR> result;
  ASSERT_EQ(CallAuthorise(transaction.Get(), args, &result), plat::S_OK);

  EXPECT_EQ(IntOf(result.Get(), &IR::get_ErrorCode), 50001);
  EXPECT_EQ(TextOf(result.Get(), &IR::get_ErrorMessage), "No Error.");
  EXPECT_EQ(IntOf(result.Get(), &IR::get_AuthStatus), 8);
  EXPECT_EQ(TextOf(result.Get(), &IR::get_Authcode), "A1B2");
  EXPECT_EQ(TextOf(result.Get(), &IR::get_CardScheme), "VISA");
  // A CURRENCY counts ten-thousandths, so 12.34565 is 123456.5 units; rounding the half upwards
  // would give 123457 instead.
  EXPECT_EQ(AmountOf(result.Get(), &IR::get_Amount), 123456);  // 12.34565, the half to the even 6
  EXPECT_EQ(IntOf(result.Get(), &IR::get_ProcessStatus), 1);
  EXPECT_EQ(TextOf(result.Get(), &IR::get_AuxData), "");

  const std::vector<testing_gw::SoapTestCall> calls = service_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const testing_gw::SoapTestCall& call = calls[0];
  EXPECT_EQ(call.path, kPath);
  EXPECT_EQ(call.operation, "Authorise");
  // The header's value includes the double quotes around the namespace and operation.
  EXPECT_EQ(call.soap_action, "\"" + std::string(kServiceNamespace) + "/Authorise\"");
  EXPECT_EQ(call.content_type, "text/xml");
  EXPECT_EQ(call.request.Header("Accept"), "text/xml");
  EXPECT_EQ(call.request.Header("User-Agent"), "KoruClient SOAP 1.0.0.56");
  // The leading line break ties each match to the start of a header line. A missing SOAPAction
  // gives npos and fails the comparison; a missing Content-Type would pass it, but the
  // content_type check above catches that.
  EXPECT_LT(call.request.raw.find("\r\nSOAPAction:"), call.request.raw.find("\r\nContent-Type:"));
  // The card number goes out as the caller gave it, markup in a name escaped.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Username", kUsername},
      {"Password", kPassword},
      {"PSPID", kPSPID},
      {"PAN", "4111 1111 1111 1111"},
      {"ExpiryDate", "12/29"},
      {"StartDate", "01/20"},
      {"IssueNumber", "01"},
      {"CSC", "737"},
      {"CardHolderName", "O'Brien & <Sons>"},
      {"Add1", "1 High Street"},
      {"Add2", ""},
      {"Add3", ""},
      {"Add4", ""},
      {"Add5", ""},
      {"Postcode", "AB1 2CD"},
      {"TransactionRef", "000042"},
      {"Amount", "12.50"},
      {"TransactionType", "1"},
      {"TxRefGUID", "{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}"},
      {"Currency", "GBP"},
      {"AuxData", ""},
      {"AuxDataEncodingMethod", ""},
      {"ProcessMode", "0"},
      {"TID", ""},
      {"EMVTerminalType", ""}};
  // Compares order as well as content, and the empty texts count too: an unset parameter such as
  // Add2 goes out as an empty element and is not left out.
  EXPECT_EQ(RequestElements(call.body), expected);
}

// One way for the connection to fail. All rows must give the same code and message; only the
// logged failure text differs.
struct ConnectionCase {
  const char* name;
  std::function<HttpTestReply()> reply;  // null: the port is closed
  bool tls;
  const char* failure;  // in the log's exception entry
};

void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

// In the UnknownCertificate row the call fails on the certificate, so its 200 answer only serves
// to keep the peer running. The SilentPastTheReceiveTimeOut row quotes the 300 ms that the test
// writes to the registry, so the two numbers have to change together.
const ConnectionCase kConnectionCases[] = {
    {"ClosedPort", nullptr, false, "Couldn't connect to server"},
    {"NotFound", [] { return HttpTestReply::Answer(404, "<html>no</html>"); }, false, "HTTP status 404"},
    {"Fault", [] { return testing_gw::SoapFaultReply("Server", "Card processor down"); }, false,
     "Card processor down"},
    {"SilentPastTheReceiveTimeOut", [] { return HttpTestReply::Silence(); }, false,
     "receive time-out of 300 ms"},
    {"UnknownCertificate", [] { return HttpTestReply::Answer(200); }, true, "SSL certificate problem"},
};

class KoruConnectionErrors : public KoruLibraryTest, public testing::WithParamInterface<ConnectionCase> {};

TEST_P(KoruConnectionErrors, Give51640NamingTheAddress) {
  const ConnectionCase& c = GetParam();
  // Written before the first transaction is created, which is when the library gets loaded. It
  // also keeps the silent row short.
  SetDword("WinInetRecieveTimeOut", 300);
  // A peer of its own instead of the fixture's service, because the rows differ in TLS and one of
  // them stops it.
  testing_gw::FakeSoapService peer({.tls = c.tls, .certificate = {}});
  if (c.reply) {
    // A script answers every call alike, so the second Authorise below meets the same failure as
    // the first.
    peer.SetScript([&](const testing_gw::SoapTestCall&) { return c.reply(); });
  } else {
    // Url is still asked for afterwards and then names a port on which nothing listens any more.
    peer.Stop();
  }
  const std::string url = peer.Url(kPath);
  ComPtr<IR> result;
  {
    ComPtr<IKORUTransaction> transaction = NewTransaction(url);
    // A failed connection is reported in the result with S_OK, unlike an address with an
    // unsupported scheme, which ends the call with E_UNEXPECTED.
    ASSERT_EQ(CallAuthorise(transaction.Get(), AuthoriseArgs(), &result), plat::S_OK);
  }
  EXPECT_EQ(IntOf(result.Get(), &IR::get_ErrorCode), 51640);
  // An exact match: without ReturnExceptionDetail nothing may follow the address, and the failure
  // text is found only in the log.
  EXPECT_EQ(TextOf(result.Get(), &IR::get_ErrorMessage), "Connection Error please check URL :" + url);
  EXPECT_EQ(TextOf(result.Get(), &IR::get_TxRefGUID), AuthoriseArgs().TxRefGUID);
  EXPECT_THAT(LogText(), HasSubstr("******EXCEPTION\r\n"));
  EXPECT_THAT(LogText(), HasSubstr(c.failure));
  EXPECT_LE(peer.Calls().size(), 1u);  // never sent again
  // The block above released the first transaction and this releases its result, so no object of
  // the first call is alive when the setting changes.
  result.Reset();

  // With ReturnExceptionDetail, the failure follows the address.
  SetDword("ReturnExceptionDetail", 1);
  ComPtr<IKORUTransaction> detailed = NewTransaction(url);
  ASSERT_EQ(CallAuthorise(detailed.Get(), AuthoriseArgs(), &result), plat::S_OK);
  EXPECT_THAT(TextOf(result.Get(), &IR::get_ErrorMessage),
              StartsWith("Connection Error please check URL :" + url + " "));
  EXPECT_THAT(TextOf(result.Get(), &IR::get_ErrorMessage), HasSubstr(c.failure));
}

INSTANTIATE_TEST_SUITE_P(Cases, KoruConnectionErrors, testing::ValuesIn(kConnectionCases),
                         testing_gw::ParamName());

// The counterpart of the UnknownCertificate row: the same kind of peer is accepted once its
// certificate is in the file that ExtraCaFile names. File and registry value are both written
// before the transaction is created.
TEST_F(KoruAuthoriseTest, ServiceCertificateIsTrustedThroughTheExtraCaFile) {
  testing_gw::FakeSoapService tls({.tls = true, .certificate = {}});
  tls.SetReplies({ServiceAnswer("Authorise", kGood)});
  testing_gw::WriteFile(tmp_.File("service-ca.pem"), tls.CertificatePem());
  SetString("ExtraCaFile", tmp_.File("service-ca.pem"));
  ComPtr<IKORUTransaction> transaction = NewTransaction(tls.Url(kPath));
  ComPtr<IR> result;
  ASSERT_EQ(CallAuthorise(transaction.Get(), AuthoriseArgs(), &result), plat::S_OK);
  EXPECT_EQ(IntOf(result.Get(), &IR::get_ErrorCode), 50001);
  ASSERT_EQ(tls.Calls().size(), 1u);
  // Makes sure the good answer came over TLS and not over a plain connection.
  EXPECT_TRUE(tls.Calls()[0].request.tls);
}

// An answer the client must survive. Rows with 51640 expect a failure that names its cause; rows
// with 50001 expect the odd content to be tolerated.
struct HostileCase {
  const char* name;
  std::function<HttpTestReply()> reply;
  int32_t code;
  const char* detail;  // in the message of a failure
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Builds balanced markup without recursion: a depth of 2 gives <a><a></a></a>.
std::string Nested(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "<a>";
  for (size_t i = 0; i < depth; ++i) text += "</a>";
  return text;
}

// NestedDeeply puts 100000 levels before the real fields, so reading 50001 shows that the nest
// neither exhausts the stack nor hides what follows it. In ConnectionClosedInTheBody the text
// "URL:" cannot match the fixed message, which has a space before the colon, so it has to come
// from the appended detail.
const HostileCase kHostile[] = {
    {"NotXml", [] { return HttpTestReply::Answer(200, "Service Unavailable"); }, 51640, "it is not XML"},
    {"CutShort",
     [] {
       // Half of the body always lacks the closing tags, so the text cannot be well-formed XML.
       const std::string whole = ServiceAnswer("Authorise", kGood).body;
       return HttpTestReply::Answer(200, whole.substr(0, whole.size() / 2));
     },
     51640, "it is not XML"},
    {"ConnectionClosedInTheBody",
     [] { return HttpTestReply::CloseMidBody(200, ServiceAnswer("Authorise", kGood).body, 100); }, 51640,
     "URL:"},
    {"NestedDeeply", [] { return ServiceAnswer("Authorise", Nested(100000) + kGood); }, 50001, ""},
    {"Megabytes",
     [] {
       // 33 shifted left by 20 is 34603008 bytes, 33 MiB of text in a single field.
       return ServiceAnswer("Authorise", "<ErrorMessage>" + std::string(33u << 20, 'm') + "</ErrorMessage>");
     },
     51640, "Answer larger than"},
    {"UnknownFieldsArePassedOver",
     [] { return ServiceAnswer("Authorise", "<Surprise><x>1</x></Surprise>" + kGood + "<Extra/>"); }, 50001,
     ""},
    {"SecondElementInTheBody",
     [] {
       HttpTestReply reply = ServiceAnswer("Authorise", kGood);
       // Puts a sibling after the operation's response, inside the same Body. This relies on the
       // envelope using the soap prefix; if the tag were not found, insert would throw.
       reply.body.insert(reply.body.find("</soap:Body>"), "<Other/>");
       return reply;
     },
     51640, "more than one element"},
};

class KoruHostileAnswers : public KoruLibraryTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(KoruHostileAnswers, FailClearlyNeverCrashOrHang) {
  const HostileCase& c = GetParam();
  // Adds the cause to the message, which is what the detail column is compared with.
  SetDword("ReturnExceptionDetail", 1);
  service_.SetScript([&](const testing_gw::SoapTestCall&) { return c.reply(); });
  ComPtr<IKORUTransaction> transaction = NewTransaction();
  ComPtr<IR> result;
  ASSERT_EQ(CallAuthorise(transaction.Get(), AuthoriseArgs(), &result), plat::S_OK);
  EXPECT_EQ(IntOf(result.Get(), &IR::get_ErrorCode), c.code);
  // Successful rows leave the detail empty, and their message is not compared.
  if (c.code == 51640) {
    EXPECT_THAT(TextOf(result.Get(), &IR::get_ErrorMessage), HasSubstr(c.detail));
  }
  // Exactly one request: a bad answer must not make the client send the payment again.
  EXPECT_EQ(service_.Calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, KoruHostileAnswers, testing::ValuesIn(kHostile), testing_gw::ParamName());

TEST_F(KoruAuthoriseTest, LogHoldsNoCardNumberCscOrPasswordAfterAFullAuthorise) {
  testing_gw::WriteFile(log_path_, "");  // an existing file gets the open entry
  service_.SetReplies({ServiceAnswer("Authorise", kGood)});
  {
    // The inner block releases both objects before the library is asked to unload; one still alive
    // would keep it loaded.
    ComPtr<IKORUTransaction> transaction = NewTransaction();
    ComPtr<IR> result;
    ASSERT_EQ(CallAuthorise(transaction.Get(), AuthoriseArgs(), &result), plat::S_OK);
  }
  plat::CoFreeUnusedLibraries();  // unloading closes the log
  // Reading the log makes sense only after the unload, since the closing entry is written then.
  ASSERT_FALSE(Loaded());

  const std::string log = LogText();
  // Part of the card number as sent, spaces included. The masked form 4111 11xx xxxx xxxx keeps
  // the first six digits and so does not contain it.
  EXPECT_THAT(log, Not(HasSubstr("1111 1111")));
  // Looked for together with its tag, because three digits alone could turn up elsewhere in the
  // log by chance.
  EXPECT_THAT(log, Not(HasSubstr("<CSC>737")));
  EXPECT_THAT(log, Not(HasSubstr(kPassword)));
  EXPECT_THAT(log, HasSubstr("<PAN>4111 11xx xxxx xxxx</PAN>"));
  EXPECT_THAT(log, HasSubstr("<CSC>xxx</CSC>"));
  EXPECT_THAT(log, HasSubstr("<Password>xxxxxx</Password>"));
  const std::vector<std::string> in_order = {
      "------------------------------Open Log File------------------------------",
      "------Called Authorise------",
      "Creating Soap Object",
      "Calling Soap->Authorise",
      "Authorise: \r\n<?xml",                                                     // the request
      "Authorise: \r\n<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope",  // the answer
      "Decoding Soap Results",
      "50001 : No Error.",
      "------Finished Authorise------",
      "------------------------------Closing LogFile---------------------------"};
  // Each search starts behind the previous match, so other text may lie between the entries but
  // their order is fixed. This is also how the two "Authorise:" entries are told apart: the second
  // search cannot find the request again.
  size_t at = 0;
  for (const std::string& line : in_order) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << log;
    at = found + line.size();
  }
}

TEST_F(KoruAuthoriseTest, LogFileHeldByAnotherProcessLeavesTheLogOff) {
  testing_gw::WriteFile(log_path_, "");
  // With -F, flock becomes the sleep command instead of forking it, so the started process itself
  // holds the lock.
  std::unique_ptr<plat::Process> holder =
      plat::Process::Start({"flock", "-F", log_path_, "sleep", "60"}, plat::ProcessOptions{});
  ASSERT_NE(holder, nullptr);
  // Start can return before flock has taken the lock. Without this wait the library might get the
  // file first and the test would prove nothing.
  ASSERT_TRUE(testing_gw::Eventually([&] { return !plat::OpenLockedFile(log_path_).valid(); },
                                     "the other process holds the log file"));
  service_.SetReplies({ServiceAnswer("Authorise", kGood)});
  {
    ComPtr<IKORUTransaction> transaction = NewTransaction();
    ComPtr<IR> result;
    ASSERT_EQ(CallAuthorise(transaction.Get(), AuthoriseArgs(), &result), plat::S_OK);
    EXPECT_EQ(IntOf(result.Get(), &IR::get_ErrorCode), 50001);  // the payment goes on
  }
  plat::CoFreeUnusedLibraries();
  // The file was created empty, so empty text means that not even the open entry was written.
  EXPECT_EQ(LogText(), "");
}

// What OutputDebugString wrote while `body` ran.
std::string StandardErrorDuring(const std::function<void()>& body, const std::string& file) {
  // Truncated on opening, so the text returned comes from this run alone.
  plat::UniqueFd out(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  plat::UniqueFd saved(dup(STDERR_FILENO));
  // Redirects the descriptor itself, not a stream object, so output from the loaded library is
  // caught as well as the test's own.
  dup2(out.get(), STDERR_FILENO);
  body();
  // Brings back the real standard error, kept in `saved`, before the file is read; otherwise later
  // output of the test program would go on into the file.
  dup2(saved.get(), STDERR_FILENO);
  return testing_gw::ReadFile(file);
}

TEST_F(KoruAuthoriseTest, GetBinInfoTracesToTheDebuggerWithExceptionDetail) {
  SetDword("ReturnExceptionDetail", 1);
  testing_gw::ScopedEnv debugger(plat::kDebugOutputVariable, "1");
  ComPtr<IKORUTransaction> transaction = NewTransaction();
  ComPtr<IKORUCardInfo> card;
  const std::string trace = StandardErrorDuring(
      [&] { EXPECT_EQ(transaction->GetBinInfo(plat::ComBstr("").Get(), 0, card.Put()), plat::S_OK); },
      tmp_.File("stderr"));
  // A missing card number gives 51640 here, the code Authorise uses for connection errors,
  // although no request is made.
  EXPECT_EQ(IntOf(card.Get(), &IKORUCardInfo::get_ErrorCode), 51640);
  EXPECT_EQ(TextOf(card.Get(), &IKORUCardInfo::get_ErrorMessage), "Missing PAN");
  // Only the end of the line's prefix is matched, so whatever stands before the bracket may vary.
  EXPECT_THAT(trace, HasSubstr("] -->GetBinInfo\n"));
  EXPECT_THAT(trace, HasSubstr("] <--GetBinInfo\n"));
  EXPECT_TRUE(service_.Calls().empty());
}

}  // namespace
}  // namespace koruclient
