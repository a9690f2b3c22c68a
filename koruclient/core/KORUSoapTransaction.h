// The binding of the card processor's transaction service: SOAP 1.1,
// document/literal, UTF-8, one request per call over ISoapTransport.
// A TransactionSoap stands for one proxy: the transaction object makes one
// per operation (NewTransactionProxy) and lets it go when the operation
// returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "koruclient/core/OperationParams.h"
#include "koruclient/core/ServiceUrl.h"
#include "koruclient/core/SoapEnvelope.h"
#include "koruclient/core/SoapRecords.h"
#include "koruclient/core/SoapTransport.h"
#include "vcl/Exception.h"

namespace koruclient {

class TLogMessage;
class TSoapAnswer;

// The service's namespace: it qualifies the operation elements and the
// answer records, and with "/" and the operation's name makes the SOAPAction.
inline constexpr char kServiceNamespace[] = "https://secure.korupay.example/transaction/soap";
// Used when the caller's address is empty.
inline constexpr char kDefaultEndpoint[] =
    "https://test.korupay.example/transactions/soap/transaction.asmx";
inline constexpr char kSoapUserAgent[] = "KoruClient SOAP 1.0.0.56";
// Answers beyond this many bytes fail as unreadable.
inline constexpr size_t kMaxAnswerBytes = 32 * 1024 * 1024;

// The namespace, "/" and the operation's name.
std::string SoapActionOf(std::string_view operation);

// A parameter value holds a character that XML 1.0 cannot carry
// (XmlForbiddenChar): "Invalid XML character in <name> : U+001F". The value
// itself is never part of the message, as it may be card data.
VCL_DECLARE_EXCEPTION(ESoapValueRefused, vcl::Exception);

// One proxy. Every operation sends Username, Password and PSPID first, then
// its own parameters in order, and returns the service's answer. Any
// failure of the call raises, and the transaction object reports every
// such exception as a connection error (51640): ESOAPHTTPException when no
// answer came (transport failure, an HTTP status of 300 or above other
// than 500, plain http refused), ERemotableException for a SOAP fault,
// ESoapAnswerError for an answer that cannot be read; the transaction
// object reports ESoapValueRefused, a parameter that XML cannot carry,
// which is raised before anything is logged or sent, as a refused input.
//
// Around each exchange, when a log is given: LogSoapRequest with the
// request before it is sent (not when plain http is refused), then
// LogSoapResponse with the answer, empty when none came.
class TransactionSoap {
 public:
  // `transport` and `log` (which may be null) must outlive the proxy.
  TransactionSoap(TServiceUrl url, ISoapTransport& transport, bool allow_http,
                  TLogMessage* log);

  const TServiceUrl& Url() const { return fUrl; }

  SoapCardInfo GetBinInfo(const TMerchantCredentials& merchant, const std::string& PAN,
                          int32_t Mode);
  SoapTransactionResult Authorise(const TMerchantCredentials& merchant,
                                  const TAuthoriseParams& params);
  SoapTransactionResult AuthoriseToken(const TMerchantCredentials& merchant,
                                       const TAuthoriseTokenParams& params);
  int32_t Settle(const TMerchantCredentials& merchant, const std::string& TxRefGUID);
  SoapTransactionResult PostReversal(const TMerchantCredentials& merchant,
                                     const std::string& TxRefGUID);
  SoapTransactionResult PostReferral(const TMerchantCredentials& merchant,
                                     const TPostReferralParams& params);
  ArrayOfTransactionSummary GetTransactions(const TMerchantCredentials& merchant,
                                            const TGetTransactionsParams& params);
  SoapTransactionResult GetTransactionInfo(const TMerchantCredentials& merchant,
                                           const std::string& TxRefGUID);
  SoapTokenResponse CreateToken(const TMerchantCredentials& merchant,
                                const TCreateTokenParams& params);
  int32_t DeleteToken(const TMerchantCredentials& merchant, const std::string& Token);
  ArrayOfSummaryReportInfo TransactionSummaryReport(const TMerchantCredentials& merchant,
                                                    const TSummaryReportParams& params);

 private:
  TSoapAnswer Call(std::string_view operation, const TSoapParams& params);
  std::string Exchange(std::string_view operation, const std::string& request);

  TServiceUrl fUrl;
  ISoapTransport& fTransport;
  bool fAllowHttp;
  TLogMessage* fLog;
};

// A proxy for `address`; an empty address selects kDefaultEndpoint. Raises
// ESOAPHTTPException "Invalid url '%s' - only supports 'http' and 'https'
// schemes" for an address it cannot use (the operation then fails as a
// call).
std::unique_ptr<TransactionSoap> NewTransactionProxy(std::string_view address,
                                                     ISoapTransport& transport, bool allow_http,
                                                     TLogMessage* log);

}  // namespace koruclient
