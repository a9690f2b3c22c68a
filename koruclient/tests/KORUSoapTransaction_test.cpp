/*
 * Drives the SOAP proxy against a transport that records requests and plays back a prepared
 * answer, so no network is involved. A test sets the answer or failure, creates a proxy with
 * NewTransactionProxy, calls an operation, then looks at the recorded request, the decoded result
 * or the exception. ReadRequest turns a recorded body back into names and values so that order and
 * content can be compared. The log tests also write to a temporary file, which they read after the
 * log object is gone.
 */
#include "koruclient/core/KORUSoapTransaction.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "koruclient/core/LogFileu.h"
#include "koruclient/tests/FakeSoapTransport.h"
#include "koruclient/core/SoapAnswer.h"
#include "testing/FixedClocks.h"
#include "testing/TempDir.h"

namespace koruclient {
namespace {

using FakeTransport = FakeSoapTransport;

const TMerchantCredentials kMerchant{"merchant", "s3cret", "PSP1"};

std::string Response(const std::string& operation, const std::string& result) {
  return SoapResponse(operation, result);
}

// The operation element of a request: its name and namespace, and its
// children's names and texts in order.
struct SentCall {
  std::string operation;
  std::string ns;
  std::vector<std::string> names;
  std::vector<std::string> values;
};

// Parses the body with pugixml, which does not resolve namespaces, so the prefixed names such as
// soap:Envelope are matched literally. The checks here do not stop the test: with a malformed body
// the missing nodes read as empty strings, and the caller's own comparisons fail as well.
SentCall ReadRequest(const std::string& body) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(body.c_str())) << body;
  const pugi::xml_node envelope = doc.document_element();
  EXPECT_STREQ(envelope.name(), "soap:Envelope");
  EXPECT_STREQ(envelope.attribute("xmlns:soap").value(), kSoapEnvelopeNamespace);
  const pugi::xml_node op = envelope.child("soap:Body").first_child();
  SentCall call{op.name(), op.attribute("xmlns").value(), {}, {}};
  for (pugi::xml_node child : op.children()) {
    call.names.push_back(child.name());
    call.values.push_back(child.text().get());
  }
  return call;
}

// The three credentials lead the parameters of each operation in the table, so parameter n of a
// case is found at index n + 3 of the request; PAN, the first of Authorise, is at 3.
std::vector<std::string> WithCredentials(std::vector<std::string> names) {
  names.insert(names.begin(), {"Username", "Password", "PSPID"});
  return names;
}

// One row of the table test: the loop wraps result in an answer for operation, runs call, then
// compares the element names sent with params. The check of the decoded answer sits inside call
// because the operations return different types.
struct OperationCase {
  const char* operation;
  std::function<void(TransactionSoap&)> call;  // calls it and checks the decoded answer
  std::vector<std::string> params;
  std::string result;  // the content of the result element answered
};

const std::vector<OperationCase>& OperationCases() {
  // Built once, on first use. The value each call expects has to agree with the result text in the
  // same row, so change the two together.
  static const std::vector<OperationCase> cases = {
      {"GetBinInfo",
       [](TransactionSoap& soap) { EXPECT_EQ(soap.GetBinInfo(kMerchant, "4111", 2).fPanLength, 16); },
       {"PAN", "Mode"}, "<PanLength>16</PanLength>"},
      {"Authorise",
       [](TransactionSoap& soap) {
         EXPECT_EQ(soap.Authorise(kMerchant, TAuthoriseParams{}).fAuthStatus, 8);
       },
       {"PAN", "ExpiryDate", "StartDate", "IssueNumber", "CSC", "CardHolderName", "Add1", "Add2",
        "Add3", "Add4", "Add5", "Postcode", "TransactionRef", "Amount", "TransactionType",
        "TxRefGUID", "Currency", "AuxData", "AuxDataEncodingMethod", "ProcessMode", "TID",
        "EMVTerminalType"},
       "<AuthStatus>8</AuthStatus>"},
      {"AuthoriseToken",
       [](TransactionSoap& soap) {
         EXPECT_EQ(soap.AuthoriseToken(kMerchant, TAuthoriseTokenParams{}).fAuthcode, "A1");
       },
       {"Token", "LastFourDigits", "CSC", "TransactionRef", "Amount", "TransactionType",
        "TxRefGUID", "Currency", "AuxData", "AuxDataEncodingMethod", "ProcessMode", "TID",
        "EMVTerminalType"},
       "<Authcode>A1</Authcode>"},
      {"Settle", [](TransactionSoap& soap) { EXPECT_EQ(soap.Settle(kMerchant, "{G}"), 50001); },
       {"TxRefGUID"}, "50001"},
      {"PostReversal",
       [](TransactionSoap& soap) { EXPECT_EQ(soap.PostReversal(kMerchant, "{G}").fTxRefGUID, "{G}"); },
       {"TxRefGUID"}, "<TxRefGUID>{G}</TxRefGUID>"},
      {"PostReferral",
       [](TransactionSoap& soap) {
         EXPECT_EQ(soap.PostReferral(kMerchant, TPostReferralParams{}).fErrorCode, 51661);
       },
       {"TxRefGUID", "AuthStatus", "Authcode", "TransactionDateTime"},
       "<ErrorCode>51661</ErrorCode>"},
      {"GetTransactions",
       [](TransactionSoap& soap) {
         // An empty TransactionSummary element still counts as one entry; the size comes from the
         // number of elements and not from their content.
         EXPECT_EQ(soap.GetTransactions(kMerchant, TGetTransactionsParams{}).size(), 1u);
       },
       {"StartDate", "EndDate", "SearchString", "Status", "Order"},
       "<TransactionSummary/>"},
      {"GetTransactionInfo",
       [](TransactionSoap& soap) {
         EXPECT_EQ(soap.GetTransactionInfo(kMerchant, "{G}").fAmount, "1.00");
       },
       {"TxRefGUID"}, "<Amount>1.00</Amount>"},
      {"CreateToken",
       [](TransactionSoap& soap) {
         EXPECT_EQ(soap.CreateToken(kMerchant, TCreateTokenParams{}).fToken, "T");
       },
       {"PAN", "ExpiryDate", "StartDate", "IssueNumber", "CardHolderName", "Add1", "Add2", "Add3",
        "Add4", "Add5", "Postcode", "CustomerRef"},
       "<Token>T</Token>"},
      {"DeleteToken", [](TransactionSoap& soap) { EXPECT_EQ(soap.DeleteToken(kMerchant, "T"), 7); },
       {"Token"}, "7"},
      {"TransactionSummaryReport",
       [](TransactionSoap& soap) {
         EXPECT_EQ(soap.TransactionSummaryReport(kMerchant, TSummaryReportParams{}).size(), 2u);
       },
       {"Mode", "StartDate", "EndDate", "GroupBy"},
       "<SummaryReportInfo/><SummaryReportInfo/>"},
  };
  return cases;
}

TEST(TransactionSoapTest, EveryOperationSendsItsParametersInOrderAndReadsItsAnswer) {
  // Three different values, so that a time-out copied into the wrong field of the request would
  // show.
  SetConnectTimeout(1000);
  SetSendTimeout(2000);
  SetReceiveTimeout(150000);
  FakeTransport transport;
  auto soap = NewTransactionProxy("https://pay.example/soap", transport, false, nullptr);
  // Guards the table itself: a row dropped by mistake would otherwise just go untested. An added
  // operation needs a row and a new count here.
  ASSERT_EQ(OperationCases().size(), 11u);
  for (const OperationCase& c : OperationCases()) {
    // The transport is shared by all rows, so the record is emptied to let the size of 1 below
    // prove that this call posted exactly once.
    transport.requests.clear();
    transport.answer = {200, Response(c.operation, c.result)};
    c.call(*soap);
    // ASSERT, because the next line reads element 0 and must not run on an empty record.
    ASSERT_EQ(transport.requests.size(), 1u) << c.operation;
    const TSoapHttpRequest& sent = transport.requests[0];
    EXPECT_EQ(sent.fUrl, "https://pay.example/soap");
    EXPECT_EQ(sent.fUserAgent, "KoruClient SOAP 1.0.0.56");
    // Takes the type of the recorded headers so that the comparison covers their order too. The
    // SOAPAction value carries its own double quotes as part of the text.
    const decltype(sent.fHeaders) headers = {
        {"SOAPAction", "\"" + std::string(kServiceNamespace) + "/" + c.operation + "\""},
        {"Content-Type", "text/xml"}};
    EXPECT_EQ(sent.fHeaders, headers);
    EXPECT_EQ(sent.fTimeouts.fConnectTimeout, 1000u);
    EXPECT_EQ(sent.fTimeouts.fSendTimeout, 2000u);
    EXPECT_EQ(sent.fTimeouts.fReceiveTimeout, 150000u);
    EXPECT_EQ(sent.fMaxAnswerBytes, kMaxAnswerBytes);
    const SentCall call = ReadRequest(sent.fBody);
    EXPECT_EQ(call.operation, c.operation);
    EXPECT_EQ(call.ns, kServiceNamespace);
    EXPECT_EQ(call.names, WithCredentials(c.params)) << c.operation;
    EXPECT_EQ(call.values[0], "merchant");
    EXPECT_EQ(call.values[1], "s3cret");
    EXPECT_EQ(call.values[2], "PSP1");
  }
}

TEST(TransactionSoapTest, ValuesTravelEscapedAndUnchanged) {
  FakeTransport transport;
  transport.answer = {200, Response("Authorise", "")};
  auto soap = NewTransactionProxy("https://pay.example/soap", transport, false, nullptr);
  TAuthoriseParams p;
  p.fCard.fPAN = "4111 1111 1111 1111";
  // The carriage return has to go out as &#13; because an XML parser turns a raw CR LF into a
  // single LF; the line feed itself may stay as it is. Reading the request back below gives the
  // original CR LF again.
  p.fHolder.fCardHolderName = "O'Brien & <Sons> \"Ltd\"\r\nline";
  p.fPayment.fAmount = "12.50";
  p.fPayment.fTransactionType = -3;
  p.fPayment.fProcessMode = 2;
  p.fPayment.fAuxData = "a\tb\x7F\xEF\xBF\xBD";  // TAB, DEL and U+FFFD travel as they are
  soap->Authorise(TMerchantCredentials{"u<", "p]]>&", "id"}, p);
  // at() throws if nothing was sent, which ends the test here with an error instead of reading
  // past the end.
  const std::string& body = transport.requests.at(0).fBody;
  EXPECT_NE(body.find("<CardHolderName>O&apos;Brien &amp; &lt;Sons&gt; &quot;Ltd&quot;&#13;\nline"
                      "</CardHolderName>"),
            std::string::npos);
  EXPECT_NE(body.find("<AuxData>a\tb\x7F\xEF\xBF\xBD</AuxData>"), std::string::npos);
  const SentCall call = ReadRequest(body);
  // Positions count the three credentials first, then the Authorise parameters in sending order: 3
  // is PAN, 8 CardHolderName, 16 Amount, 17 TransactionType and 22 ProcessMode. Inserting a
  // parameter shifts the ones after it.
  EXPECT_EQ(call.values[0], "u<");
  EXPECT_EQ(call.values[1], "p]]>&");
  EXPECT_EQ(call.values[3], "4111 1111 1111 1111");  // separators included
  EXPECT_EQ(call.values[8], "O'Brien & <Sons> \"Ltd\"\r\nline");
  EXPECT_EQ(call.values[16], "12.50");
  EXPECT_EQ(call.values[17], "-3");
  EXPECT_EQ(call.values[22], "2");
}

TEST(TransactionSoapTest, ValuesXmlCannotCarryAreRefusedBeforeAnythingGoesOut) {
  // The values are spelled with care: "a\x1F" and "b" are separate literals because b is a hex
  // digit and would join the escape, and the NUL needs an explicit length or the string would be
  // empty. U+FFFE and U+FFFF are given as their three UTF-8 bytes.
  const struct {
    std::string value;
    const char* named;
  } cases[] = {
      {std::string("a\x1F" "b"), "U+001F"},
      {std::string("\0", 1), "U+0000"},
      {"x\x0By", "U+000B"},
      {"\xEF\xBF\xBE", "U+FFFE"},
      {"ok \xEF\xBF\xBF", "U+FFFF"},
  };
  FakeTransport transport;
  auto soap = NewTransactionProxy("https://pay.example/soap", transport, false, nullptr);
  for (const auto& c : cases) {
    TAuthoriseParams p;
    // The exception names the request element, so the bad value placed in fPostcode has to be
    // reported as Postcode.
    p.fHolder.fPostcode = c.value;
    try {
      soap->Authorise(kMerchant, p);
      ADD_FAILURE() << "not refused: " << c.named;
    } catch (const ESoapValueRefused& e) {
      EXPECT_EQ(e.Message(), std::string("Invalid XML character in Postcode : ") + c.named);
    }
  }
  EXPECT_TRUE(transport.requests.empty());
}

TEST(TransactionSoapTest, EmptyAddressSelectsTheDefaultEndpointAndOtherSchemesAreRefused) {
  FakeTransport transport;
  transport.answer = {200, Response("Settle", "1")};
  auto soap = NewTransactionProxy("", transport, false, nullptr);
  // The address is resolved when the proxy is created, so Url() already shows the default
  // endpoint's path before any call.
  EXPECT_EQ(soap->Url().fPath, "/transactions/soap/transaction.asmx");
  soap->Settle(kMerchant, "{G}");
  EXPECT_EQ(transport.requests.at(0).fUrl, kDefaultEndpoint);
  try {
    // An unsupported scheme is refused by NewTransactionProxy itself, with no operation called.
    NewTransactionProxy("ftp://pay.example/", transport, false, nullptr);
    FAIL() << "no exception";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_EQ(e.Message(), "Invalid url 'ftp://pay.example/' - only supports 'http' and 'https' schemes");
  }
}

TEST(TransactionSoapTest, PlainHttpGoesOnlyToLoopbackUnlessAllowed) {
  FakeTransport transport;
  transport.answer = {200, Response("Settle", "1")};
  // Creating the proxy succeeds for a plain http address; the refusal comes with the first call,
  // which is why only Settle stands inside the try block.
  auto refused = NewTransactionProxy("http://pay.example/soap", transport, false, nullptr);
  try {
    refused->Settle(kMerchant, "{G}");
    FAIL() << "no exception";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_NE(e.Message().find("AllowHttp"), std::string::npos);
  }
  EXPECT_TRUE(transport.requests.empty());

  // The third argument permits plain http to another host. The loopback address next passes with
  // false, so these two calls account for both recorded requests and the refused one added none.
  NewTransactionProxy("http://pay.example/soap", transport, true, nullptr)->Settle(kMerchant, "g");
  NewTransactionProxy("http://127.0.0.1:8080/soap", transport, false, nullptr)->Settle(kMerchant, "g");
  EXPECT_EQ(transport.requests.size(), 2u);
}

// tmp_ is declared before path_ because path_ is initialised from it; members are built in the
// order of declaration.
class TransactionSoapLogTest : public ::testing::Test {
 protected:
  testing_gw::FixedClocks clocks_;
  testing_gw::TempDir tmp_;
  std::string path_ = tmp_.File("koruclient.log");
};

TEST_F(TransactionSoapLogTest, FailedExchangesRaiseAndLogAnEmptyAnswer) {
  const struct {
    const char* what;
    int status;
    const char* body;
    const char* failure;
    const char* says;
  } cases[] = {
      {"not found", 404, "<html>not here</html>", nullptr,
       "The service answered with HTTP status 404 - URL:https://pay.example/soap - SOAPAction:"},
      {"redirect", 302, "", nullptr, "HTTP status 302"},
      {"no connection", 0, "", "Cannot connect to pay.example", "Cannot connect to pay.example"},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    transport.answer = TSoapHttpAnswer{c.status, c.body};
    // A null failure lets the transport return the status and body; a text makes it throw, and
    // then the status of 0 plays no part.
    transport.failure = c.failure;
    {
      // log lives in an inner block so that it is destroyed before the file is read. soap is
      // declared after it and so goes first, which keeps the log pointer it was given valid for
      // its whole life.
      TLogMessage log(TLogSettings{1, path_});
      auto soap = NewTransactionProxy("https://pay.example/soap", transport, false, &log);
      try {
        soap->Settle(kMerchant, "{G}");
        ADD_FAILURE() << c.what;
      } catch (const ESOAPHTTPException& e) {
        EXPECT_NE(e.Message().find(c.says), std::string::npos) << c.what << ": " << e.Message();
      }
    }
    const std::string logged = testing_gw::ReadFile(path_);
    // The request, then an empty answer entry.
    EXPECT_NE(logged.find(" Settle: \r\n<?xml"), std::string::npos) << c.what;
    // An entry is its heading, CR LF, the text, then two CR LF pairs; with an empty text that
    // leaves three pairs in a row after the name.
    EXPECT_NE(logged.find(" Settle: \r\n\r\n\r\n"), std::string::npos) << c.what;
    // The cases look for the same strings, so entries left over from one could make the next pass
    // wrongly.
    std::filesystem::remove(path_);
  }
}

TEST_F(TransactionSoapLogTest, FaultIsReadFromAnAnswerOfStatus500) {
  FakeTransport transport;
  transport.answer = {500,
                      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                      "<soap:Body><soap:Fault><faultcode>soap:Client</faultcode>"
                      "<faultstring>Bad PSPID</faultstring></soap:Fault></soap:Body></soap:Envelope>"};
  // Status 500 is not treated like the 404 and 302 above: its body is parsed, and the faultstring
  // becomes the message of an ERemotableException instead of an ESOAPHTTPException.
  auto soap = NewTransactionProxy("https://pay.example/soap", transport, false, nullptr);
  try {
    soap->Authorise(kMerchant, TAuthoriseParams{});
    FAIL() << "no exception";
  } catch (const ERemotableException& e) {
    EXPECT_EQ(e.Message(), "Bad PSPID");
  }
}

TEST_F(TransactionSoapLogTest, LogShowsRequestAndAnswerMasked) {
  FakeTransport transport;
  transport.answer = {200, Response("Authorise", "<ErrorCode>50001</ErrorCode>")};
  {
    TLogMessage log(TLogSettings{1, path_});
    auto soap = NewTransactionProxy("https://pay.example/soap", transport, false, &log);
    TAuthoriseParams p;
    p.fCard.fPAN = "4111111111111111";
    p.fCSC = "123";
    soap->Authorise(kMerchant, p);
  }
  const std::string logged = testing_gw::ReadFile(path_);
  EXPECT_EQ(logged.find("s3cret"), std::string::npos);
  EXPECT_EQ(logged.find("4111111111111111"), std::string::npos);
  EXPECT_NE(logged.find("<Password>xxxxxx</Password>"), std::string::npos);
  // The card number keeps its first six and last two digits, with an x for each of the eight
  // between: 6 + 8 + 2 = 16. The CSC leaves no digit readable.
  EXPECT_NE(logged.find("<PAN>411111xxxxxxxx11</PAN>"), std::string::npos);
  EXPECT_NE(logged.find("<CSC>xxx</CSC>"), std::string::npos);
  // The two entries share the heading and are told apart by how they start: the request has an XML
  // declaration, while the answer made by SoapResponse begins directly with the envelope.
  EXPECT_NE(logged.find(" Authorise: \r\n<soap:Envelope"), std::string::npos);
  // The request entry comes before the answer entry.
  EXPECT_LT(logged.find(" Authorise: \r\n<?xml"), logged.find(" Authorise: \r\n<soap:Envelope"));
}

}  // namespace
}  // namespace koruclient
