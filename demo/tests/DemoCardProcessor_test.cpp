/*
 * Sends four requests in turn to one processor and checks the status, the log summary and
 * fragments of the reply. The cases are an amount under the limit, one over it, another operation
 * and text that is not XML.
 */
#include "demo/DemoCardProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Request(const std::string& operation, const std::string& amount) {
  // The SOAP-ENV prefix differs from the one the processor writes itself, so these requests also
  // show that elements are found by local name. The operation name serves as both opening and
  // closing tag.
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body><" + operation + " xmlns=\"https://secure.korupay.example/transaction/soap\">"
         "<PAN>4111111111111111</PAN><TransactionRef>000042</TransactionRef><Amount>" + amount +
         "</Amount><TxRefGUID>{G}</TxRefGUID><Currency>GBP</Currency></" + operation +
         "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(DemoCardProcessor, AuthorisesSmallAmountsDeclinesLargeOnesAndKeepsNoCardNumber) {
  TDemoCardProcessor processor;
  int status = 0;
  std::string summary;
  const std::string authorised = processor.Answer(Request("Authorise", "12.50"), status, summary);
  EXPECT_EQ(status, 200);
  EXPECT_NE(authorised.find("<ErrorCode>50001</ErrorCode>"), std::string::npos) << authorised;
  EXPECT_NE(authorised.find("<AuthStatus>8</AuthStatus>"), std::string::npos);
  EXPECT_NE(authorised.find("<TxRefGUID>{G}</TxRefGUID>"), std::string::npos);
  // The test card has 16 digits, so six stars stand between 411111 and 1111.
  EXPECT_NE(authorised.find("<MaskedCardNo>411111******1111</MaskedCardNo>"), std::string::npos);
  EXPECT_EQ(summary, "Authorise 000042 card 411111******1111 amount 12.50: authorised");

  // 750.00 is above the limit of 500, yet the status stays 200: a decline is a normal answer, not
  // a fault.
  const std::string declined = processor.Answer(Request("Authorise", "750.00"), status, summary);
  EXPECT_EQ(status, 200);
  EXPECT_NE(declined.find("<ErrorCode>51649</ErrorCode>"), std::string::npos) << declined;
  EXPECT_NE(declined.find("<AuthStatus>9</AuthStatus>"), std::string::npos);
  EXPECT_EQ(summary, "Authorise 000042 card 411111******1111 amount 750.00: declined");

  // Well-formed XML with another operation name gets past the parser and is refused by name, with
  // that name repeated in the fault text.
  const std::string refused = processor.Answer(Request("Settle", "1"), status, summary);
  EXPECT_EQ(status, 500);
  EXPECT_NE(refused.find("<faultstring>This demo processor only authorises; no Settle</faultstring>"),
            std::string::npos);
  // Text without an element does not load, so the answer ends before an operation is looked for.
  processor.Answer("not xml", status, summary);
  EXPECT_EQ(status, 500);
  EXPECT_EQ(summary, "not XML");
}

}  // namespace
