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

// The card as Authorise and CreateToken send it first.
struct TCardParams {
  std::string fPAN;  // sent as the caller gave it, separators included
  std::string fExpiryDate;
  std::string fStartDate;
  std::string fIssueNumber;
};

// The card holder's name and address, sent after the card.
struct TCardHolderParams {
  std::string fCardHolderName;
  std::string fAdd1;
  std::string fAdd2;
  std::string fAdd3;
  std::string fAdd4;
  std::string fAdd5;
  std::string fPostcode;
};

// What the two authorisations send last, in this order.
struct TPaymentParams {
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

// PAN, ExpiryDate, StartDate, IssueNumber, CSC, CardHolderName, Add1-5,
// Postcode, then the payment.
struct TAuthoriseParams {
  TCardParams fCard;
  std::string fCSC;
  TCardHolderParams fHolder;
  TPaymentParams fPayment;
};

// Token, LastFourDigits, CSC, then the payment.
struct TAuthoriseTokenParams {
  std::string fToken;
  std::string fLastFourDigits;
  std::string fCSC;
  TPaymentParams fPayment;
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

// The card, the card holder, then CustomerRef.
struct TCreateTokenParams {
  TCardParams fCard;
  TCardHolderParams fHolder;
  std::string fCustomerRef;
};

struct TSummaryReportParams {
  int32_t fMode = 0;
  std::string fStartDate;
  std::string fEndDate;
  int32_t fGroupBy = 0;
};

}  // namespace koruclient
