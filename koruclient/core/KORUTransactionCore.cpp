/*
 * Runs each service operation through one sequence: a start line in the log, an input check where
 * there is one, a new proxy, a single call, the conversion and the closing lines. CallForRecord
 * and CallForCode hold that sequence, and the public methods hand them lambdas choosing the proxy
 * method and converter; GetTransactions spells it out because its answer is a list. Credentials
 * and address are read from the public fields at call time, so a change takes effect with the next
 * operation. A failed call becomes an error code in the result, while exceptions from making the
 * proxy or converting the answer leave the method.
 */
#include "koruclient/core/KORUTransactionCore.h"

#include "koruclient/core/KORUSoapTransaction.h"
#include "koruclient/core/LogFileu.h"
#include "koruclient/core/ResultConversion.h"
#include "koruclient/core/SoapTimeouts.h"
#include "koruclient/core/TransactionChecks.h"
#include "koruclient/core/eft_error_codes.h"
#include "vcl/Format.h"

namespace koruclient {

namespace {

std::string Called(const char* member) { return std::string("------Called ") + member + "------"; }

// Fits every record that has these two fields; the rest keep their defaults, so a failed result
// shows empty texts and zero numbers.
template <typename Record>
Record WithError(int32_t code, std::string message) {
  Record record;
  record.fErrorCode = code;
  record.fErrorMessage = std::move(message);
  return record;
}

}  // namespace

std::string ConnectionErrorText(std::string_view server_address, bool detail,
                                std::string_view failure) {
  std::string text = "Connection Error please check URL :" + std::string(server_address);
  if (detail) text += " " + std::string(failure);
  return text;
}

// The time-outs are shared by the process, so constructing another object after a registry change
// also alters them for objects that already exist.
TKORUTransactionCore::TKORUTransactionCore(ISoapTransport& transport, TLogMessage* log)
    : fSettings(ReadTransactionSettings()), fTransport(transport), fLog(log) {
  SetConnectTimeout(fSettings.fConnectTimeout);
  SetSendTimeout(fSettings.fSendTimeout);
  SetReceiveTimeout(fSettings.fReceiveTimeout);
}

TMerchantCredentials TKORUTransactionCore::Merchant() const {
  return TMerchantCredentials{fUsername, fPassword, fPSPID};
}

void TKORUTransactionCore::LogLine(std::string_view text) {
  if (fLog) fLog->WriteEntry("", text);
}

void TKORUTransactionCore::LogResult(int32_t code, std::string_view message) {
  LogLine(vcl::Format("%d : %s", {code, message}));
}

void TKORUTransactionCore::LogFinished(const char* member) {
  LogLine(std::string("------Finished ") + member + "------");
}

void TKORUTransactionCore::LogConnectionError(const std::exception& e) {
  LogLine("******EXCEPTION\r\n" + std::string(e.what()) + "\r\n");
}

// The function object is tested first because calling an empty std::function throws
// std::bad_function_call.
void TKORUTransactionCore::Trace(std::string_view text) {
  if (fDebugTrace && fSettings.fReturnExceptionDetail) fDebugTrace(text);
}

std::string TKORUTransactionCore::FailureMessage(const std::exception& e) const {
  // The address is quoted as the caller set it, so with the default endpoint in use (empty field)
  // nothing stands after the colon except the optional detail.
  return ConnectionErrorText(fServerAddress, fSettings.fReturnExceptionDetail, e.what());
}

std::unique_ptr<TransactionSoap> TKORUTransactionCore::MakeProxy(const char* member) {
  LogLine("Creating Soap Object");
  // If this raises, the log stops at "Creating Soap Object" and no "Calling" line appears.
  std::unique_ptr<TransactionSoap> soap =
      NewTransactionProxy(fServerAddress, fTransport, fSettings.fAllowHttp, fLog);
  LogLine(std::string("Calling Soap->") + member);
  return soap;
}

// Writes no "Finished" line, so the log of a refused operation ends with the code and text.
// GetBinInfo wants that line and therefore handles its check itself.
template <typename Record>
bool TKORUTransactionCore::Refused(const TCheckResult& check, Record* record) {
  if (check.Passed()) return false;
  LogResult(check.fErrorCode, check.fErrorMessage);
  *record = WithError<Record>(check.fErrorCode, check.fErrorMessage);
  return true;
}

std::function<TTransactionResultData(const SoapTransactionResult&)>
TKORUTransactionCore::DecodeAuthorisation() {
  // The lambda captures this and must run while the object lives; CallForRecord runs it before
  // returning. The log line is written only once an answer has arrived.
  return [this](const SoapTransactionResult& wire) {
    LogLine("Decoding Soap Results");
    return ToTransactionResult(wire);
  };
}

template <typename Record>
Record TKORUTransactionCore::Unsendable(const ESoapValueRefused& e) {
  LogResult(ERROR_CODE_CONNECTION, e.what());
  return WithError<Record>(ERROR_CODE_CONNECTION, e.what());
}

template <typename Record, typename Call, typename Convert>
Record TKORUTransactionCore::CallForRecord(const char* member, Call call, Convert convert,
                                           const std::string* guid) {
  // Made outside the try block, so an unusable address raises to the caller instead of being
  // reported as a connection error.
  std::unique_ptr<TransactionSoap> soap = MakeProxy(member);
  // Declared before the try block so that the conversion can run after it. Inside, an amount that
  // is no number would be caught below and reported as a connection error.
  decltype(call(*soap)) answer;
  try {
    answer = call(*soap);
  } catch (const ESoapValueRefused& e) {
    // This handler stands before the general one so that the caller gets the refusal's own text,
    // not the message about the URL.
    return Unsendable<Record>(e);
  } catch (const std::exception& e) {
    LogConnectionError(e);
    Record record = WithError<Record>(ERROR_CODE_CONNECTION, FailureMessage(e));
    // Card info and token records have no such field, and this test lets the template compile for
    // them. PostReversal passes its GUID and gets it back after a failed call; GetTransactionInfo
    // passes null and the field stays empty.
    if constexpr (requires { record.fTxRefGUID; }) {
      if (guid) record.fTxRefGUID = *guid;
    }
    return record;
  }
  Record record = convert(answer);
  // Compared as a string_view, because == on two char pointers would compare addresses rather than
  // text.
  if (std::string_view(member) == "GetBinInfo") Trace("<--GetBinInfo");
  LogResult(record.fErrorCode, record.fErrorMessage);
  LogFinished(member);
  return record;
}

// Writes the start line itself, so its callers must not. Unlike in CallForRecord, a failure runs
// on to the code line and the "Finished" line.
template <typename Call>
int32_t TKORUTransactionCore::CallForCode(const char* member, Call call) {
  LogLine(Called(member));
  std::unique_ptr<TransactionSoap> soap = MakeProxy(member);
  int32_t code;
  try {
    code = call(*soap);
  } catch (const ESoapValueRefused& e) {
    LogLine(e.what());
    // Both handlers give the same code, so the caller cannot tell a refused value from a lost
    // connection; only the log shows which it was.
    code = ERROR_CODE_CONNECTION;
  } catch (const std::exception& e) {
    LogConnectionError(e);
    code = ERROR_CODE_CONNECTION;
  }
  LogLine(vcl::Format("%d ", {code}));
  LogFinished(member);
  return code;
}

TCardInfoData TKORUTransactionCore::GetBinInfo(const std::string& PAN, int32_t Mode) {
  LogLine(Called("GetBinInfo"));
  Trace("-->GetBinInfo");
  const TCheckResult check = CheckGetBinInfo(PAN);
  if (!check.Passed()) {
    // Missing PAN: no call, but the result and end lines as after one.
    Trace("<--GetBinInfo");
    LogResult(check.fErrorCode, check.fErrorMessage);
    LogFinished("GetBinInfo");
    return WithError<TCardInfoData>(check.fErrorCode, check.fErrorMessage);
  }
  // The wire record already serves as the result, so the converter just returns it. Capturing the
  // parameters by reference works because the call ends within this statement.
  return CallForRecord<TCardInfoData>(
      "GetBinInfo", [&](TransactionSoap& soap) { return soap.GetBinInfo(Merchant(), PAN, Mode); },
      [](const SoapCardInfo& wire) { return wire; }, nullptr);
}

TTransactionResultData TKORUTransactionCore::Authorise(const TAuthoriseParams& params) {
  LogLine(Called("Authorise"));
  TTransactionResultData refused;
  // Checked before any proxy exists, so a refused authorisation leaves no "Creating Soap Object"
  // line.
  if (Refused(CheckAuthorise(params), &refused)) return refused;
  return CallForRecord<TTransactionResultData>(
      "Authorise", [&](TransactionSoap& soap) { return soap.Authorise(Merchant(), params); },
      DecodeAuthorisation(), &params.fPayment.fTxRefGUID);
}

TTransactionResultData TKORUTransactionCore::AuthoriseToken(const TAuthoriseTokenParams& params) {
  LogLine(Called("AuthoriseToken"));
  TTransactionResultData refused;
  if (Refused(CheckAuthoriseToken(params), &refused)) return refused;
  return CallForRecord<TTransactionResultData>(
      "AuthoriseToken",
      [&](TransactionSoap& soap) { return soap.AuthoriseToken(Merchant(), params); },
      DecodeAuthorisation(), &params.fPayment.fTxRefGUID);
}

int32_t TKORUTransactionCore::Settle(const std::string& TxRefGUID) {
  return CallForCode("Settle",
                     [&](TransactionSoap& soap) { return soap.Settle(Merchant(), TxRefGUID); });
}

// Makes no input check of its own, and passes ToTransactionResult directly, so no "Decoding Soap
// Results" line appears.
TTransactionResultData TKORUTransactionCore::PostReversal(const std::string& TxRefGUID) {
  LogLine(Called("PostReversal"));
  return CallForRecord<TTransactionResultData>(
      "PostReversal",
      [&](TransactionSoap& soap) { return soap.PostReversal(Merchant(), TxRefGUID); },
      ToTransactionResult, &TxRefGUID);
}

TTransactionResultData TKORUTransactionCore::PostReferral(const TPostReferralParams& params) {
  LogLine(Called("PostReferral"));
  return CallForRecord<TTransactionResultData>(
      "PostReferral", [&](TransactionSoap& soap) { return soap.PostReferral(Merchant(), params); },
      ToTransactionResult, &params.fTxRefGUID);
}

// A failed call returns a list of one summary carrying the error, so callers must look at the
// first element's code. An empty answer returns an empty list.
TTransactionSummariesData TKORUTransactionCore::GetTransactions(
    const TGetTransactionsParams& params) {
  LogLine(Called("GetTransactions"));
  std::unique_ptr<TransactionSoap> soap = MakeProxy("GetTransactions");
  ArrayOfTransactionSummary answer;
  try {
    answer = soap->GetTransactions(Merchant(), params);
  } catch (const ESoapValueRefused& e) {
    return {Unsendable<TTransactionSummaryData>(e)};
  } catch (const std::exception& e) {
    LogConnectionError(e);
    return {WithError<TTransactionSummaryData>(ERROR_CODE_CONNECTION, FailureMessage(e))};
  }
  TTransactionSummariesData summaries;
  // One amount that is no number raises and loses the whole list: if the third of three summaries
  // is bad, the first two are not returned either.
  for (const SoapTransactionSummary& wire : answer) summaries.push_back(ToTransactionSummary(wire));
  LogFinished("GetTransactions");
  return summaries;
}

TTransactionResultData TKORUTransactionCore::GetTransactionInfo(const std::string& TxRefGUID) {
  LogLine(Called("GetTransactionInfo"));
  return CallForRecord<TTransactionResultData>(
      "GetTransactionInfo",
      [&](TransactionSoap& soap) { return soap.GetTransactionInfo(Merchant(), TxRefGUID); },
      ToTransactionResult, nullptr);
}

TTokenResponseData TKORUTransactionCore::CreateToken(const TCreateTokenParams& params) {
  LogLine(Called("CreateToken"));
  TTokenResponseData refused;
  if (Refused(CheckCreateToken(params), &refused)) return refused;
  return CallForRecord<TTokenResponseData>(
      "CreateToken", [&](TransactionSoap& soap) { return soap.CreateToken(Merchant(), params); },
      [](const SoapTokenResponse& wire) { return wire; }, nullptr);
}

int32_t TKORUTransactionCore::DeleteToken(const std::string& Token) {
  return CallForCode("DeleteToken",
                     [&](TransactionSoap& soap) { return soap.DeleteToken(Merchant(), Token); });
}

}  // namespace koruclient
