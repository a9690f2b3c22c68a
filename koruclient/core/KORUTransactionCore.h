// What an operation of the transaction object does apart from COM: its
// input checks, the call through a proxy made for that one call, the
// connection error, the conversion of the answer and the log lines. The
// COM class KORUTransaction holds one of these, converts its wide-text
// parameters to UTF-8 and wraps the records it returns in result objects.
//
// Failures of the checks and of the service call come back inside the
// returned record (ErrorCode, ErrorMessage); so does a parameter holding a
// character that XML cannot carry, which is refused before sending with
// 51640 and "Invalid XML character in <parameter> : U+001F" (Settle and
// DeleteToken return 51640 and log that text). Only unexpected failures
// raise, for the COM method to turn into E_UNEXPECTED with the message: an
// amount that is no number (EConvertError), an address that is no http or
// https URL (ESOAPHTTPException), an answer amount that is no number.
//
// Threads: the apartment's thread only, like the COM object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "koruclient/core/KoruRegistry.h"
#include "koruclient/core/OperationParams.h"
#include "koruclient/core/ResultRecords.h"
#include "koruclient/core/KORUSoapTransaction.h"
#include "koruclient/core/SoapRecords.h"
#include "koruclient/core/TransactionChecks.h"

namespace koruclient {

class ISoapTransport;
class TLogMessage;

class TKORUTransactionCore {
 public:
  // Reads the registry (ReadTransactionSettings, which raises
  // ERegistryException for a value of the wrong type) and sets the
  // process-wide time-outs from it. `transport` and `log` (null when the
  // process has no log object) must outlive the object.
  TKORUTransactionCore(ISoapTransport& transport, TLogMessage* log);

  // The properties; read and written without checks or log lines.
  std::string fUsername;
  std::string fPassword;
  std::string fPSPID;
  std::string fServerAddress;  // empty: the default endpoint

  // Where GetBinInfo's debugger trace goes while ReturnExceptionDetail is
  // on ("-->GetBinInfo", "<--GetBinInfo"); nowhere by default.
  std::function<void(std::string_view)> fDebugTrace;

  // What the constructor read from the registry.
  const TTransactionSettings& Settings() const { return fSettings; }
  bool ReturnExceptionDetail() const { return fSettings.fReturnExceptionDetail; }

  TCardInfoData GetBinInfo(const std::string& PAN, int32_t Mode);
  TTransactionResultData Authorise(const TAuthoriseParams& params);
  TTransactionResultData AuthoriseToken(const TAuthoriseTokenParams& params);
  int32_t Settle(const std::string& TxRefGUID);
  TTransactionResultData PostReversal(const std::string& TxRefGUID);
  TTransactionResultData PostReferral(const TPostReferralParams& params);
  TTransactionSummariesData GetTransactions(const TGetTransactionsParams& params);
  TTransactionResultData GetTransactionInfo(const std::string& TxRefGUID);
  TTokenResponseData CreateToken(const TCreateTokenParams& params);
  int32_t DeleteToken(const std::string& Token);

 private:
  // Steps 3 on of an operation that returns a record: the proxy, the call,
  // the connection error (with `guid` put into the record when given), the
  // conversion of the answer, the result line and the end line. Raises what
  // making the proxy or converting the answer raises.
  template <typename Record, typename Call, typename Convert>
  Record CallForRecord(const char* member, Call call, Convert convert, const std::string* guid);
  // The same for Settle and DeleteToken, which return the service's code.
  template <typename Call>
  int32_t CallForCode(const char* member, Call call);
  // A value that XML cannot carry was refused before anything went out:
  // the result line, and a record with 51640 and the refusal's text (which
  // names the parameter), as a failed input check gives.
  template <typename Record>
  Record Unsendable(const ESoapValueRefused& e);

  TMerchantCredentials Merchant() const;
  std::unique_ptr<TransactionSoap> MakeProxy(const char* member);
  std::string FailureMessage(const std::exception& e) const;
  void LogLine(std::string_view text);
  void LogResult(int32_t code, std::string_view message);
  void LogFinished(const char* member);
  void LogConnectionError(const std::exception& e);
  void Trace(std::string_view text);
  // When `check` failed: logs its result line, puts its code and text into
  // *record and answers true; the operation then returns *record.
  template <typename Record>
  bool Refused(const TCheckResult& check, Record* record);
  // The authorisations' conversion, after the line "Decoding Soap Results".
  std::function<TTransactionResultData(const SoapTransactionResult&)> DecodeAuthorisation();

  TTransactionSettings fSettings;
  ISoapTransport& fTransport;
  TLogMessage* fLog;
};

// "Connection Error please check URL :" followed by the address, and with
// `detail` a blank and the failure's message.
std::string ConnectionErrorText(std::string_view server_address, bool detail,
                                std::string_view failure);

}  // namespace koruclient
