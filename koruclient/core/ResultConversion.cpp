/*
 * Copies the service's answers into result records field by field; the amount is the one value
 * that is parsed. Both functions start from a default record, so a field added to the records but
 * not assigned here silently stays empty or 0.
 */
#include "koruclient/core/ResultConversion.h"

namespace koruclient {

TTransactionResultData ToTransactionResult(const SoapTransactionResult& wire) {
  TTransactionResultData result;
  result.fErrorCode = wire.fErrorCode;
  result.fErrorMessage = wire.fErrorMessage;
  result.fTxRefGUID = wire.fTxRefGUID;
  result.fCardIssuer = wire.fCardIssuer;
  result.fCardScheme = wire.fCardScheme;
  result.fCardType = wire.fCardType;
  result.fTID = wire.fTID;
  result.fMessageNo = wire.fMessageNo;
  result.fAuthStatus = wire.fAuthStatus;
  result.fCSCAVSResponse = wire.fCSCAVSResponse;
  result.fAuthcode = wire.fAuthcode;
  result.fTransactionRef = wire.fTransactionRef;
  result.fResponseMsg = wire.fResponseMsg;
  result.fReferralPhoneNo = wire.fReferralPhoneNo;
  result.fTxDate = wire.fTxDate;
  result.fMerchantNo = wire.fMerchantNo;
  // An empty amount gives 0, so an answer with an error code and no amount still converts. A text
  // that is no number raises, and the caller then loses the answer's error code and message too.
  result.fAmount = CurrencyFromAnswerText(wire.fAmount);
  result.fMaskedCardNo = wire.fMaskedCardNo;
  result.fProcessStatus = wire.fProcessStatus;
  result.fProcessSeconds = wire.fProcessSeconds;
  result.fCurrency = wire.fCurrency;
  return result;
}

TTransactionSummaryData ToTransactionSummary(const SoapTransactionSummary& wire) {
  TTransactionSummaryData summary;
  summary.fErrorCode = wire.fErrorCode;
  summary.fErrorMessage = wire.fErrorMessage;
  summary.fTxRefGUID = wire.fTxRefGUID;
  summary.fCardIssuer = wire.fCardIssuer;
  summary.fCardScheme = wire.fCardScheme;
  summary.fAuthStatus = wire.fAuthStatus;
  summary.fTransactionRef = wire.fTransactionRef;
  summary.fTxDate = wire.fTxDate;
  summary.fMerchantNo = wire.fMerchantNo;
  summary.fAmount = CurrencyFromAnswerText(wire.fAmount);
  summary.fMaskedCardNo = wire.fMaskedCardNo;
  summary.fCurrency = wire.fCurrency;
  summary.fSettled = wire.fSettled;
  summary.fSettledDate = wire.fSettledDate;
  summary.fTxType = wire.fTxType;
  return summary;
}

}  // namespace koruclient
