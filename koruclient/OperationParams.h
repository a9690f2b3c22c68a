// The parameters of the service's operations after the merchant's
// credentials, in the order the service takes them. Texts are UTF-8; the
// COM methods fill these from their wide-text parameters and pass them on
// unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace koruclient {

// Sent first in every operation, in this order.
struct TMerchantCredentials {
  std::string fUsername;
  std::string fPassword;
  std::string fPSPID;
};

struct TAuthoriseParams {
  std::string fPAN;
  std::string fExpiryDate;
  std::string fStartDate;
  std::string fIssueNumber;
  std::string fCSC;
  std::string fCardHolderName;
  std::string fAdd1;
  std::string fAdd2;
  std::string fAdd3;
  std::string fAdd4;
  std::string fAdd5;
  std::string fPostcode;
  std::string fTransactionRef;
  std::string fAmount;  // the caller's text, sent as it is
  int32_t fTransactionType = 0;
  std::string fTxRefGUID;
  std::string fCurrency;
  std::string fAuxData;
  std::string fAuxDataEncodingMethod;
  int32_t fProcessMode = 0;
  std::string fTID;
  std::string fEMVTerminalType;
};

struct TAuthoriseTokenParams {
  std::string fToken;
  std::string fLastFourDigits;
  std::string fCSC;
  std::string fTransactionRef;
  std::string fAmount;
  int32_t fTransactionType = 0;
  std::string fTxRefGUID;
  std::string fCurrency;
  std::string fAuxData;
  std::string fAuxDataEncodingMethod;
  int32_t fProcessMode = 0;
  std::string fTID;
  std::string fEMVTerminalType;
};

struct TPostReferralParams {
  std::string fTxRefGUID;
  int32_t fAuthStatus = 0;
  std::string fAuthcode;
  std::string fTransactionDateTime;
};

struct TGetTransactionsParams {
  std::string fStartDate;
  std::string fEndDate;
  std::string fSearchString;
  int32_t fStatus = 0;
  int32_t fOrder = 0;
};

struct TCreateTokenParams {
  std::string fPAN;
  std::string fExpiryDate;
  std::string fStartDate;
  std::string fIssueNumber;
  std::string fCardHolderName;
  std::string fAdd1;
  std::string fAdd2;
  std::string fAdd3;
  std::string fAdd4;
  std::string fAdd5;
  std::string fPostcode;
  std::string fCustomerRef;
};

struct TSummaryReportParams {
  int32_t fMode = 0;
  std::string fStartDate;
  std::string fEndDate;
  int32_t fGroupBy = 0;
};

}  // namespace koruclient
