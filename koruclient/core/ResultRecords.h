// The data of the result objects the transaction object hands back: one
// field per property, texts empty and numbers 0 at the start. The COM
// classes keep one of these each and serve its fields as their properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "koruclient/core/CurrencyText.h"

namespace koruclient {

// KORUCardInfo; the wire's CardInfo carries the same fields.
struct TCardInfoData {
  int32_t fErrorCode = 0;
  std::string fErrorMessage;
  std::string fCardScheme;
  std::string fCardIssuer;
  int32_t fSupports = 0;
  int32_t fIssueLength = 0;
  int32_t fIssuePosition = 0;
  int32_t fValidFromLength = 0;
  int32_t fValidFromPosition = 0;
  int32_t fPanLength = 0;
  int32_t fHotList = 0;
  int32_t fServiceCodePosition = 0;
  std::string fCountryCode;

  bool operator==(const TCardInfoData&) const = default;
};

// KORUTokenResponse; the wire's TokenResponse carries the same fields.
struct TTokenResponseData {
  int32_t fErrorCode = 0;
  std::string fErrorMessage;
  std::string fToken;

  bool operator==(const TTokenResponseData&) const = default;
};

// KORUTransactionResult, in the order of its properties.
struct TTransactionResultData {
  int32_t fErrorCode = 0;
  std::string fErrorMessage;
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
  TCurrency fAmount = 0;
  std::string fMaskedCardNo;
  int32_t fProcessStatus = 0;
  int32_t fProcessSeconds = 0;
  std::string fAuxData;
  std::string fCurrency;

  bool operator==(const TTransactionResultData&) const = default;
};

// KORUTransactionSummary, in the order of its properties.
struct TTransactionSummaryData {
  int32_t fErrorCode = 0;
  std::string fErrorMessage;
  std::string fTxRefGUID;
  std::string fCardIssuer;
  std::string fCardScheme;
  int32_t fAuthStatus = 0;
  std::string fTransactionRef;
  std::string fTxDate;
  std::string fMerchantNo;
  TCurrency fAmount = 0;
  std::string fMaskedCardNo;
  std::string fCurrency;
  int32_t fSettled = 0;
  std::string fSettledDate;
  int32_t fTxType = 0;

  bool operator==(const TTransactionSummaryData&) const = default;
};

// KORUTransactionSummaries: the summaries in the order they were added.
// The enumeration position belongs to the collection object, not here.
using TTransactionSummariesData = std::vector<TTransactionSummaryData>;

}  // namespace koruclient
