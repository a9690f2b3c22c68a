// The records of the service's answers, field for field as the service
// names them. A decimal field keeps its text as it came; the transaction
// object converts it (ResultConversion.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "koruclient/core/ResultRecords.h"

namespace koruclient {

using SoapCardInfo = TCardInfoData;
using SoapTokenResponse = TTokenResponseData;

struct SoapTransactionResult {
  int32_t fErrorCode = 0;
  std::string fErrorMessage;
  int32_t fTxID = 0;
  int32_t fTxLocID = 0;
  std::string fTxRefGUID;
  std::string fCardIssuer;
  std::string fCardScheme;
  std::string fCardType;
  std::string fTID;
  std::string fMessageNo;
  int32_t fAuthStatus = 0;
  std::string fCSCAVSResponse;
  std::string fAuthcode;
  std::string fTransactionRef;
  std::string fResponseMsg;
  std::string fReferralPhoneNo;
  std::string fTxDate;
  std::string fMerchantNo;
  std::string fAmount;  // decimal text
  std::string fCurrency;
  std::string fMaskedCardNo;
  int32_t fProcessStatus = 0;
  int32_t fProcessSeconds = 0;
};

struct SoapTransactionSummary {
  int32_t fErrorCode = 0;
  std::string fErrorMessage;
  std::string fCardIssuer;
  std::string fCardScheme;
  std::string fTxDate;
  int32_t fAuthStatus = 0;
  std::string fTxRefGUID;
  std::string fTransactionRef;
  int32_t fTxType = 0;
  std::string fAmount;  // decimal text
  std::string fCurrency;
  std::string fMaskedCardNo;
  int32_t fSettled = 0;
  std::string fSettledDate;
  std::string fMerchantNo;
};

using ArrayOfTransactionSummary = std::vector<SoapTransactionSummary>;

struct SoapSummaryReportInfo {
  int32_t fErrorCode = 0;
  std::string fErrorMessage;
  std::string fName;
  std::string fMerchantNo;
  int32_t fTransactions = 0;
  int32_t fSales = 0;
  std::string fSales_value;  // decimal text
  int32_t fRefunds = 0;
  std::string fRefunds_value;  // decimal text
  std::string fDate;
  std::string fMonth;
  std::string fQtr;
  std::string fYear;
};

using ArrayOfSummaryReportInfo = std::vector<SoapSummaryReportInfo>;

}  // namespace koruclient
