/*
 * Checks the step that turns SOAP wire records into the client's own data types. Each test fills a
 * wire struct by hand, converts it and compares the outcome. Most fields are plain copies; the
 * amount is the exception, since it arrives as text and leaves as an integer count of
 * ten-thousandths.
 */
#include "koruclient/core/ResultConversion.h"

#include <gtest/gtest.h>

#include "vcl/Exception.h"

namespace koruclient {
namespace {

TEST(ResultConversionTest, ResultTakesEachPropertyFromTheWireFieldOfItsName) {
  SoapTransactionResult wire;
  wire.fErrorCode = 50001;
  wire.fErrorMessage = "No Error.";
  wire.fTxID = 5;
  // Neither TxID nor TxLocID has a counterpart among the expected values below.
  wire.fTxLocID = 6;
  wire.fTxRefGUID = "{G}";
  wire.fCardIssuer = "I";
  wire.fCardScheme = "S";
  wire.fCardType = "T";
  wire.fTID = "tid";
  wire.fMessageNo = "7";
  wire.fAuthStatus = 8;
  wire.fCSCAVSResponse = "csc";
  wire.fAuthcode = "ac";
  wire.fTransactionRef = "ref";
  wire.fResponseMsg = "msg";
  wire.fReferralPhoneNo = "tel";
  wire.fTxDate = "date";
  wire.fMerchantNo = "m";
  wire.fAmount = "12.3456";
  wire.fCurrency = "GBP";
  wire.fMaskedCardNo = "4111";
  wire.fProcessStatus = 1;
  wire.fProcessSeconds = 2;

  TTransactionResultData expected;
  expected.fErrorCode = 50001;
  expected.fErrorMessage = "No Error.";
  expected.fTxRefGUID = "{G}";
  expected.fCardIssuer = "I";
  expected.fCardScheme = "S";
  expected.fCardType = "T";
  expected.fTID = "tid";
  expected.fMessageNo = "7";
  expected.fAuthStatus = 8;
  expected.fCSCAVSResponse = "csc";
  expected.fAuthcode = "ac";
  expected.fTransactionRef = "ref";
  expected.fResponseMsg = "msg";
  expected.fReferralPhoneNo = "tel";
  expected.fTxDate = "date";
  expected.fMerchantNo = "m";
  // Scaled by 10000: "12.3456" becomes 123456, so four decimals survive without floating point.
  expected.fAmount = 123456;
  expected.fMaskedCardNo = "4111";
  expected.fProcessStatus = 1;
  expected.fProcessSeconds = 2;
  expected.fCurrency = "GBP";  // AuxData stays empty
  EXPECT_EQ(ToTransactionResult(wire), expected);
}

TEST(ResultConversionTest, SummaryAmountsMissingCountAsZeroAndTextsThatAreNoNumberFail) {
  SoapTransactionSummary wire;
  wire.fTxRefGUID = "g";
  wire.fSettled = 1;
  wire.fSettledDate = "d";
  wire.fTxType = 4;
  // fAmount was never set, so an empty text has to convert to 0 instead of throwing.
  TTransactionSummaryData summary = ToTransactionSummary(wire);
  EXPECT_EQ(summary.fAmount, 0);
  EXPECT_EQ(summary.fTxRefGUID, "g");
  EXPECT_EQ(summary.fSettled, 1);
  EXPECT_EQ(summary.fSettledDate, "d");
  EXPECT_EQ(summary.fTxType, 4);

  // 0.00015 times 10000 is 1.5, which has to round to 2; truncation would give 1.
  wire.fAmount = "0.00015";
  EXPECT_EQ(ToTransactionSummary(wire).fAmount, 2);
  // A comma is no decimal separator here, so the text is refused and not read as 1 or 150.
  wire.fAmount = "1,50";
  EXPECT_THROW(ToTransactionSummary(wire), vcl::EConvertError);
  SoapTransactionResult result;
  result.fAmount = "abc";
  EXPECT_THROW(ToTransactionResult(result), vcl::EConvertError);
}

}  // namespace
}  // namespace koruclient
