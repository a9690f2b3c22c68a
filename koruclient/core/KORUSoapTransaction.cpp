/*
 * Turns each operation of the transaction service into one request and one typed answer. An
 * operation lists its parameters, credentials first, and passes them to Call, which refuses
 * characters XML cannot carry, builds the envelope, has Exchange send it and wraps the reply for
 * the operation to read as the record it expects. Exchange decides whether the URL may be used,
 * logs both directions and sorts out HTTP statuses. The proxy's own fields are set in the
 * constructor and only read afterwards, so no call depends on an earlier one.
 */
#include "koruclient/core/KORUSoapTransaction.h"

#include "koruclient/core/LogFileu.h"
#include "koruclient/core/SoapAnswer.h"
#include "koruclient/core/XmlCharacters.h"
#include "vcl/Format.h"

namespace koruclient {

namespace {

// Each operation starts from this list and appends to it, which is what puts the credentials ahead
// of its own parameters.
TSoapParams Params(const TMerchantCredentials& merchant) {
  return TSoapParams{{"Username", merchant.fUsername},
                     {"Password", merchant.fPassword},
                     {"PSPID", merchant.fPSPID}};
}

// An empty value is added like any other, so the number and order of parameters do not depend on
// what the caller filled in.
void Add(TSoapParams& params, const char* name, const std::string& value) {
  params.push_back(TSoapParam{name, value});
}

// Integers become plain decimal text, and 0 is listed as "0" rather than left out.
void Add(TSoapParams& params, const char* name, int32_t value) {
  params.push_back(TSoapParam{name, std::to_string(value)});
}

// CSC is left to the caller: Authorise adds it between card and holder, AuthoriseToken after the
// last four digits, and CreateToken does not list it.
void AddCard(TSoapParams& params, const TCardParams& card) {
  Add(params, "PAN", card.fPAN);
  Add(params, "ExpiryDate", card.fExpiryDate);
  Add(params, "StartDate", card.fStartDate);
  Add(params, "IssueNumber", card.fIssueNumber);
}

void AddHolder(TSoapParams& params, const TCardHolderParams& holder) {
  Add(params, "CardHolderName", holder.fCardHolderName);
  Add(params, "Add1", holder.fAdd1);
  Add(params, "Add2", holder.fAdd2);
  Add(params, "Add3", holder.fAdd3);
  Add(params, "Add4", holder.fAdd4);
  Add(params, "Add5", holder.fAdd5);
  Add(params, "Postcode", holder.fPostcode);
}

// Shared by Authorise and AuthoriseToken, so a change of names or order here alters both requests.
void AddPayment(TSoapParams& params, const TPaymentParams& payment) {
  Add(params, "TransactionRef", payment.fTransactionRef);
  Add(params, "Amount", payment.fAmount);
  Add(params, "TransactionType", payment.fTransactionType);
  Add(params, "TxRefGUID", payment.fTxRefGUID);
  Add(params, "Currency", payment.fCurrency);
  Add(params, "AuxData", payment.fAuxData);
  Add(params, "AuxDataEncodingMethod", payment.fAuxDataEncodingMethod);
  Add(params, "ProcessMode", payment.fProcessMode);
  Add(params, "TID", payment.fTID);
  Add(params, "EMVTerminalType", payment.fEMVTerminalType);
}

// SOAP 1.1 sends faults with status 500, so that body must reach the answer reader; a 302 or 404
// counts as no answer.
bool StatusHasAnswer(int status) { return (status >= 200 && status < 300) || status == 500; }

// A strict reader rejects the whole request for one such character, so no
// value goes out with one.
void RefuseUnwritable(const TSoapParams& params) {
  for (const TSoapParam& param : params) {
    // A negative code means nothing forbidden was found. The first offending parameter ends the
    // loop, so with several only that one is named.
    const int32_t code = XmlForbiddenChar(param.fValue);
    if (code >= 0)
      throw ESoapValueRefused(vcl::Format("Invalid XML character in %s : U+%.4x", {param.fName, code}));
  }
}

}  // namespace

std::string SoapActionOf(std::string_view operation) {
  return std::string(kServiceNamespace) + "/" + std::string(operation);
}

TransactionSoap::TransactionSoap(TServiceUrl url, ISoapTransport& transport, bool allow_http,
                                 TLogMessage* log)
    : fUrl(std::move(url)), fTransport(transport), fAllowHttp(allow_http), fLog(log) {}

std::string TransactionSoap::Exchange(std::string_view operation, const std::string& request) {
  // The check runs at each exchange rather than at construction, so a proxy for a refused address
  // can exist but cannot send.
  if (!TransportAllowed(fUrl, fAllowHttp)) {
    throw ESOAPHTTPException(vcl::Format(
        "Plain http to '%s' refused: card data goes over http only to loopback hosts unless "
        "the registry value AllowHttp is 1 - URL:%s",
        {fUrl.fHost, fUrl.fUrl}));
  }
  if (fLog) fLog->LogSoapRequest(operation, request);
  TSoapHttpRequest http;
  http.fUrl = fUrl.fUrl;
  http.fUserAgent = kSoapUserAgent;
  // SOAP 1.1 wants the action in quotes, so they are part of the header value; SoapActionOf itself
  // gives the bare text.
  http.fHeaders = {{"SOAPAction", "\"" + SoapActionOf(operation) + "\""},
                   {"Content-Type", "text/xml"}};
  http.fBody = request;
  // Fetched for each exchange and not stored in the proxy, so changed time-outs apply from the
  // next call.
  http.fTimeouts = CurrentSoapTimeouts();
  http.fMaxAnswerBytes = kMaxAnswerBytes;
  TSoapHttpAnswer answer;
  try {
    answer = fTransport.Post(http);
  } catch (...) {
    // The empty entry pairs with the request logged above; catching everything and rethrowing
    // keeps the exception's own type for the caller.
    if (fLog) fLog->LogSoapResponse(operation, "");
    throw;
  }
  if (!StatusHasAnswer(answer.fStatus)) {
    // The body that came with such a status is dropped: neither the log nor the exception carries
    // it.
    if (fLog) fLog->LogSoapResponse(operation, "");
    throw ESOAPHTTPException(vcl::Format("The service answered with HTTP status %d - URL:%s - SOAPAction:%s",
                                         {answer.fStatus, fUrl.fUrl, SoapActionOf(operation)}));
  }
  if (fLog) fLog->LogSoapResponse(operation, answer.fBody);
  // The limit was already given to the transport, but this check holds for any ISoapTransport. An
  // answer of exactly the limit passes, and a longer one has been logged by now.
  if (answer.fBody.size() > kMaxAnswerBytes) {
    throw ESoapAnswerError(vcl::Format("The service's answer cannot be read: it is longer than %d bytes",
                                       {static_cast<long long>(kMaxAnswerBytes)}));
  }
  // fBody is a member, so a plain return would copy up to 32 MiB.
  return std::move(answer.fBody);
}

TSoapAnswer TransactionSoap::Call(std::string_view operation, const TSoapParams& params) {
  // Covers the credentials as well as the operation's own parameters, before the envelope is
  // built.
  RefuseUnwritable(params);
  const std::string answer =
      Exchange(operation, BuildSoapEnvelope(operation, kServiceNamespace, params));
  return TSoapAnswer(answer, operation, kServiceNamespace);
}

SoapCardInfo TransactionSoap::GetBinInfo(const TMerchantCredentials& merchant,
                                         const std::string& PAN, int32_t Mode) {
  TSoapParams params = Params(merchant);
  Add(params, "PAN", PAN);
  Add(params, "Mode", Mode);
  return Call("GetBinInfo", params).CardInfo();
}

SoapTransactionResult TransactionSoap::Authorise(const TMerchantCredentials& merchant,
                                                 const TAuthoriseParams& p) {
  TSoapParams params = Params(merchant);
  AddCard(params, p.fCard);
  Add(params, "CSC", p.fCSC);
  AddHolder(params, p.fHolder);
  AddPayment(params, p.fPayment);
  return Call("Authorise", params).TransactionResult();
}

// The token stands in for the card, and no holder fields are listed.
SoapTransactionResult TransactionSoap::AuthoriseToken(const TMerchantCredentials& merchant,
                                                      const TAuthoriseTokenParams& p) {
  TSoapParams params = Params(merchant);
  Add(params, "Token", p.fToken);
  Add(params, "LastFourDigits", p.fLastFourDigits);
  Add(params, "CSC", p.fCSC);
  AddPayment(params, p.fPayment);
  return Call("AuthoriseToken", params).TransactionResult();
}

// The answer is a bare integer, returned without interpretation; a failure of the call raises
// instead.
int32_t TransactionSoap::Settle(const TMerchantCredentials& merchant,
                                const std::string& TxRefGUID) {
  TSoapParams params = Params(merchant);
  Add(params, "TxRefGUID", TxRefGUID);
  return Call("Settle", params).Integer();
}

SoapTransactionResult TransactionSoap::PostReversal(const TMerchantCredentials& merchant,
                                                    const std::string& TxRefGUID) {
  TSoapParams params = Params(merchant);
  Add(params, "TxRefGUID", TxRefGUID);
  return Call("PostReversal", params).TransactionResult();
}

SoapTransactionResult TransactionSoap::PostReferral(const TMerchantCredentials& merchant,
                                                    const TPostReferralParams& p) {
  TSoapParams params = Params(merchant);
  Add(params, "TxRefGUID", p.fTxRefGUID);
  Add(params, "AuthStatus", p.fAuthStatus);
  Add(params, "Authcode", p.fAuthcode);
  Add(params, "TransactionDateTime", p.fTransactionDateTime);
  return Call("PostReferral", params).TransactionResult();
}

ArrayOfTransactionSummary TransactionSoap::GetTransactions(const TMerchantCredentials& merchant,
                                                           const TGetTransactionsParams& p) {
  TSoapParams params = Params(merchant);
  Add(params, "StartDate", p.fStartDate);
  Add(params, "EndDate", p.fEndDate);
  Add(params, "SearchString", p.fSearchString);
  Add(params, "Status", p.fStatus);
  Add(params, "Order", p.fOrder);
  return Call("GetTransactions", params).TransactionSummaries();
}

SoapTransactionResult TransactionSoap::GetTransactionInfo(const TMerchantCredentials& merchant,
                                                          const std::string& TxRefGUID) {
  TSoapParams params = Params(merchant);
  Add(params, "TxRefGUID", TxRefGUID);
  return Call("GetTransactionInfo", params).TransactionResult();
}

SoapTokenResponse TransactionSoap::CreateToken(const TMerchantCredentials& merchant,
                                               const TCreateTokenParams& p) {
  TSoapParams params = Params(merchant);
  AddCard(params, p.fCard);
  AddHolder(params, p.fHolder);
  Add(params, "CustomerRef", p.fCustomerRef);
  return Call("CreateToken", params).TokenResponse();
}

int32_t TransactionSoap::DeleteToken(const TMerchantCredentials& merchant,
                                     const std::string& Token) {
  TSoapParams params = Params(merchant);
  Add(params, "Token", Token);
  return Call("DeleteToken", params).Integer();
}

ArrayOfSummaryReportInfo TransactionSoap::TransactionSummaryReport(
    const TMerchantCredentials& merchant, const TSummaryReportParams& p) {
  TSoapParams params = Params(merchant);
  // Mode goes ahead of the dates here, while in GetBinInfo it follows the PAN; the order is fixed
  // per operation.
  Add(params, "Mode", p.fMode);
  Add(params, "StartDate", p.fStartDate);
  Add(params, "EndDate", p.fEndDate);
  Add(params, "GroupBy", p.fGroupBy);
  return Call("TransactionSummaryReport", params).SummaryReportInfos();
}

std::unique_ptr<TransactionSoap> NewTransactionProxy(std::string_view address,
                                                     ISoapTransport& transport, bool allow_http,
                                                     TLogMessage* log) {
  // An unusable address raises here, so no proxy is made for it.
  TServiceUrl url = ParseServiceUrl(address.empty() ? std::string_view(kDefaultEndpoint) : address);
  return std::make_unique<TransactionSoap>(std::move(url), transport, allow_http, log);
}

}  // namespace koruclient
