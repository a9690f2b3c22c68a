/*
 * Checks how a SOAP 1.1 answer is parsed and turned into typed records. Each test builds an answer
 * text, hands it to TSoapAnswer with the operation name and the service namespace, and then calls
 * the accessor for the expected kind of result. The operation name decides which elements must
 * appear: "Authorise" calls for AuthoriseResponse holding AuthoriseResult. A fault from the
 * service and an unreadable answer raise different exception types, so callers can tell them
 * apart.
 */
#include "koruclient/core/SoapAnswer.h"

#include <gtest/gtest.h>

#include <string>

#include "koruclient/core/KORUSoapTransaction.h"

namespace koruclient {
namespace {

const std::string kNs = kServiceNamespace;

// The body goes in unescaped, so callers can place broken or foreign elements there on purpose.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
         body + "</s:Body></s:Envelope>";
}

// The default namespace set on the response element is inherited by the result and its fields, so
// the test texts need no prefixes.
std::string Response(const std::string& operation, const std::string& result) {
  return Envelope("<" + operation + "Response xmlns=\"" + kNs + "\">" + result + "</" +
                  operation + "Response>");
}

TEST(SoapAnswerTest, TransactionResultFieldsAreReadByName) {
  // ProcessSeconds comes first here although it is checked last, and an unknown field stands at
  // the end: fields are found by name, whatever their order, and unknown ones are skipped so that
  // the service can add new ones.
  const std::string answer = Response(
      "Authorise",
      "<AuthoriseResult><ProcessSeconds>2</ProcessSeconds><ErrorCode>50001</ErrorCode>"
      "<ErrorMessage>No Error.</ErrorMessage><TxID>9</TxID><TxLocID>4</TxLocID>"
      "<TxRefGUID>{G}</TxRefGUID><CardIssuer>Bank &amp; Co</CardIssuer><CardScheme>VISA</CardScheme>"
      "<CardType>Debit</CardType><TID>T1</TID><MessageNo>0007</MessageNo><AuthStatus> 8 </AuthStatus>"
      "<CSCAVSResponse>M</CSCAVSResponse><Authcode><![CDATA[A<1>]]></Authcode>"
      "<TransactionRef>000042</TransactionRef><ResponseMsg>AUTH</ResponseMsg>"
      "<ReferralPhoneNo/><TxDate>2024-03-05</TxDate><MerchantNo>M1</MerchantNo>"
      "<Amount>12.3456</Amount><Currency>GBP</Currency><MaskedCardNo>4111xx</MaskedCardNo>"
      "<ProcessStatus>-1</ProcessStatus><NewFieldOfTheService>x</NewFieldOfTheService>"
      "</AuthoriseResult>");
  const SoapTransactionResult r = TSoapAnswer(answer, "Authorise", kNs).TransactionResult();
  EXPECT_EQ(r.fErrorCode, 50001);
  EXPECT_EQ(r.fErrorMessage, "No Error.");
  EXPECT_EQ(r.fTxID, 9);
  EXPECT_EQ(r.fTxLocID, 4);
  EXPECT_EQ(r.fTxRefGUID, "{G}");
  // Entities are decoded, so the caller sees a plain ampersand.
  EXPECT_EQ(r.fCardIssuer, "Bank & Co");
  EXPECT_EQ(r.fCardScheme, "VISA");
  EXPECT_EQ(r.fCardType, "Debit");
  EXPECT_EQ(r.fTID, "T1");
  EXPECT_EQ(r.fMessageNo, "0007");
  // The wire text is " 8 "; blanks around an integer are tolerated.
  EXPECT_EQ(r.fAuthStatus, 8);
  EXPECT_EQ(r.fCSCAVSResponse, "M");
  // CDATA content arrives as literal text, with its angle brackets kept.
  EXPECT_EQ(r.fAuthcode, "A<1>");
  EXPECT_EQ(r.fTransactionRef, "000042");
  EXPECT_EQ(r.fResponseMsg, "AUTH");
  // An empty element gives an empty string, not an error.
  EXPECT_EQ(r.fReferralPhoneNo, "");
  EXPECT_EQ(r.fTxDate, "2024-03-05");
  EXPECT_EQ(r.fMerchantNo, "M1");
  EXPECT_EQ(r.fAmount, "12.3456");
  EXPECT_EQ(r.fCurrency, "GBP");
  EXPECT_EQ(r.fMaskedCardNo, "4111xx");
  EXPECT_EQ(r.fProcessStatus, -1);
  EXPECT_EQ(r.fProcessSeconds, 2);
}

TEST(SoapAnswerTest, OtherRecordsListsAndIntegers) {
  const SoapCardInfo card = TSoapAnswer(Response("GetBinInfo",
      "<GetBinInfoResult><ErrorCode>50001</ErrorCode><CardScheme>MC</CardScheme>"
      "<PanLength>16</PanLength><CountryCode>826</CountryCode></GetBinInfoResult>"),
      "GetBinInfo", kNs).CardInfo();
  EXPECT_EQ(card.fPanLength, 16);
  EXPECT_EQ(card.fCardScheme, "MC");
  EXPECT_EQ(card.fCountryCode, "826");
  // HotList is absent from the answer; a missing integer field stays 0.
  EXPECT_EQ(card.fHotList, 0);

  const SoapTokenResponse token = TSoapAnswer(Response("CreateToken",
      "<CreateTokenResult><ErrorCode>50001</ErrorCode><Token>T-1</Token></CreateTokenResult>"),
      "CreateToken", kNs).TokenResponse();
  EXPECT_EQ(token.fToken, "T-1");

  // This result has no child fields: the number is the text of SettleResult itself.
  EXPECT_EQ(TSoapAnswer(Response("Settle", "<SettleResult>51646</SettleResult>"), "Settle", kNs)
                .Integer(),
            51646);

  const ArrayOfTransactionSummary list = TSoapAnswer(Response("GetTransactions",
      "<GetTransactionsResult>"
      "<TransactionSummary><TxRefGUID>a</TxRefGUID><Amount>1.5</Amount><Settled>1</Settled></TransactionSummary>"
      "<TransactionSummary><TxRefGUID>b</TxRefGUID><TxType>3</TxType></TransactionSummary>"
      "</GetTransactionsResult>"), "GetTransactions", kNs).TransactionSummaries();
  // An assertion and not an expectation, because the lines below index into the list and would
  // read past its end if items were missing.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].fTxRefGUID, "a");
  EXPECT_EQ(list[0].fAmount, "1.5");
  EXPECT_EQ(list[0].fSettled, 1);
  EXPECT_EQ(list[1].fTxType, 3);

  // For lists, a missing result element and an empty one both mean no items. This differs from a
  // single record, where a missing AuthoriseResult is an error, as the table of unreadable answers
  // below shows.
  for (const std::string& none : {std::string(), std::string("<GetTransactionsResult/>")}) {
    EXPECT_TRUE(TSoapAnswer(Response("GetTransactions", none), "GetTransactions", kNs)
                    .TransactionSummaries()
                    .empty());
  }

  const ArrayOfSummaryReportInfo report = TSoapAnswer(Response("TransactionSummaryReport",
      "<TransactionSummaryReportResult><SummaryReportInfo><Sales_value>10.00</Sales_value>"
      "<Qtr>Q1</Qtr></SummaryReportInfo></TransactionSummaryReportResult>"),
      "TransactionSummaryReport", kNs).SummaryReportInfos();
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].fSales_value, "10.00");
  EXPECT_EQ(report[0].fQtr, "Q1");
}

TEST(SoapAnswerTest, FaultIsRaisedWithItsText) {
  const std::string fault = Envelope(
      "<s:Fault><faultcode>s:Server</faultcode><faultstring>Server was unable to process "
      "request.</faultstring></s:Fault>");
  try {
    // No accessor is called, so the constructor itself has to raise the fault. The fault must be
    // recognised before the check for AuthoriseResponse, or the service's own text would be
    // replaced by a complaint about the wrong element.
    TSoapAnswer(fault, "Authorise", kNs);
    FAIL() << "no exception";
  } catch (const ERemotableException& e) {
    EXPECT_EQ(e.Message(), "Server was unable to process request.");
  }
}

TEST(SoapAnswerTest, AnswersThatCannotBeReadFailClearly) {
  // Half of this text ends with elements still open, which gives the case of an answer cut short
  // in transit.
  const std::string good = Response("Authorise", "<AuthoriseResult><ErrorCode>1</ErrorCode></AuthoriseResult>");
  // The cases run from the outside in: text, envelope, body, response element, result, field. Each
  // pairs an answer with a fragment of the message it must cause. 2147483648 is one more than a
  // signed 32-bit integer can hold, so it must be refused and not wrapped to a negative code. A
  // repeated field is refused too, since neither value could be preferred.
  const struct {
    const char* what;
    std::string answer;
    std::string says;
  } cases[] = {
      {"empty", "", "the answer is empty"},
      {"not XML", "Service Unavailable", "it is not XML"},
      {"cut short", good.substr(0, good.size() / 2), "it is not XML"},
      {"HTML page", "<html><body>error</body></html>", "where a SOAP envelope was expected"},
      {"envelope of SOAP 1.2",
       "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>",
       "where a SOAP envelope was expected"},
      {"no body",
       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>",
       "the envelope has no body"},
      {"empty body", Envelope(""), "the body holds nothing where AuthoriseResponse"},
      {"another operation's answer", Response("Settle", "<SettleResult>1</SettleResult>"),
       "the body holds SettleResponse where AuthoriseResponse"},
      {"another namespace", Envelope("<AuthoriseResponse xmlns=\"urn:other\"/>"),
       "where AuthoriseResponse of the service"},
      {"two elements in the body", Envelope("<AuthoriseResponse xmlns=\"" + kNs + "\"/><x/>"),
       "more than one element"},
      {"no result", Response("Authorise", ""), "AuthoriseResponse has no AuthoriseResult"},
      {"code that is no number",
       Response("Authorise", "<AuthoriseResult><ErrorCode>5x</ErrorCode></AuthoriseResult>"),
       "ErrorCode is not an integer: '5x'"},
      {"code beyond 32 bits",
       Response("Authorise", "<AuthoriseResult><ErrorCode>2147483648</ErrorCode></AuthoriseResult>"),
       "ErrorCode is not an integer"},
      {"field twice",
       Response("Authorise",
                "<AuthoriseResult><AuthStatus>8</AuthStatus><AuthStatus>9</AuthStatus></AuthoriseResult>"),
       "AuthStatus is given twice"},
  };
  for (const auto& c : cases) {
    try {
      // Construction and reading share one statement, so a case passes whichever of the two
      // detects the problem.
      TSoapAnswer(c.answer, "Authorise", kNs).TransactionResult();
      ADD_FAILURE() << c.what;
    } catch (const ESoapAnswerError& e) {
      // The common opening tells a reader of the log that the answer was at fault; the fragment
      // checked next tells what was wrong with it.
      EXPECT_NE(e.Message().find("The service's answer cannot be read: "), std::string::npos);
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << c.what << ": " << e.Message();
    }
  }
  // Needs its own block because the table above reads single records, while this error arises when
  // a list is read.
  try {
    TSoapAnswer(Response("GetTransactions",
                         "<GetTransactionsResult><Other/></GetTransactionsResult>"),
                "GetTransactions", kNs)
        .TransactionSummaries();
    ADD_FAILURE() << "item of another name";
  } catch (const ESoapAnswerError& e) {
    EXPECT_NE(e.Message().find("the list holds Other where TransactionSummary was expected"),
              std::string::npos);
  }
}

TEST(SoapAnswerTest, DeepAndLongAnswersNeitherCrashNorHang) {
  // A parser or a clean-up that recursed once per level could exhaust the stack at this depth. The
  // nested elements are an unknown field, so they must be passed over and the ErrorCode after them
  // still be found.
  const size_t depth = 200000;
  std::string deep;
  for (size_t i = 0; i < depth; ++i) deep += "<a>";
  for (size_t i = 0; i < depth; ++i) deep += "</a>";
  const SoapTransactionResult r = TSoapAnswer(
      Response("Authorise", "<AuthoriseResult>" + deep + "<ErrorCode>3</ErrorCode></AuthoriseResult>"),
      "Authorise", kNs).TransactionResult();
  EXPECT_EQ(r.fErrorCode, 3);

  const std::string long_text(8 * 1024 * 1024, 'm');
  // Sizes are compared instead of texts, so a failure does not print 8 MiB.
  EXPECT_EQ(TSoapAnswer(Response("Authorise", "<AuthoriseResult><ErrorMessage>" + long_text +
                                                  "</ErrorMessage></AuthoriseResult>"),
                        "Authorise", kNs)
                .TransactionResult()
                .fErrorMessage.size(),
            long_text.size());

  // A name of megabytes is cut in the message.
  const std::string long_name(1024 * 1024, 'n');
  try {
    // The name ends up in the message as the element found in place of AuthoriseResponse, hence
    // the limit checked below.
    TSoapAnswer(Envelope("<" + long_name + "/>"), "Authorise", kNs);
    ADD_FAILURE();
  } catch (const ESoapAnswerError& e) {
    EXPECT_LT(e.Message().size(), 400u);
  }
}

}  // namespace
}  // namespace koruclient
