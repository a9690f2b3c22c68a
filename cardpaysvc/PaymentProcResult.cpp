// The outcome of an authorisation: the result object's values for the
// final UPDATE, the final status, and the error report of a failed one.
#include <string>

#include "cardpaysvc/ErrorCodeTexts.h"
#include "cardpaysvc/PaymentProc.h"
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "platform/com/com_bstr.h"
#include "platform/com/com_errors.h"
#include "vcl/Format.h"

using koruclient::IKORUTransactionResult;

namespace {

// The result code of a result without error.
constexpr int32_t kNoError = 50001;
// The one AuthStatus for which AddResult changes the row's final status, and it counts only once
// the error code has equalled kNoError.
constexpr int32_t kAuthorized = 8;

// Reads one text property through a pointer to its getter, so the caller picks the column by
// naming the getter. The HRESULT goes through SafeCallCheck before the value is used.
std::string TextOf(IKORUTransactionResult* result, plat::HRESULT (IKORUTransactionResult::*get)(plat::BSTR*)) {
  plat::ComBstr value;
  plat::SafeCallCheck((result->*get)(value.Out()));
  return value.Utf8();
}

int32_t IntOf(IKORUTransactionResult* result, plat::HRESULT (IKORUTransactionResult::*get)(int32_t*)) {
  int32_t value = 0;
  plat::SafeCallCheck((result->*get)(&value));
  return value;
}

// The statuses that leave a payment failed without a remark.
bool IsKnownFailure(int32_t status) {
  return status == 9 || status == 19 || status == 20 || status == 21 || status == 29;
}

}  // namespace

// Serves the log only. An unlisted number stays visible in the text: 5 gives "Undefined AuthStatus
// value (5)".
std::string TMerrowPayment::AuthStatusName(int32_t status) {
  switch (status) {
    case 8: return "Authorized";
    case 9: return "Declined";
    case 19: return "Error";
    case 20: return "Referal A";
    case 21: return "Referal F";
    case 27: return "CSC Failed";
    default: return vcl::Format("Undefined AuthStatus value (%d)", {status});
  }
}

// Queues the outcome's columns through AddUpdateValue; UpdateSql later writes them in the order
// queued here. `status` is assigned only for an authorised payment, so the caller must pass in the
// status that any other outcome is to leave.
void TMerrowPayment::AddResult(IKORUTransactionResult* result, const TPaymentRow& row, std::string& status) {
  using R = IKORUTransactionResult;
  const int32_t error_code = IntOf(result, &R::get_ErrorCode);
  const std::string error_message = TextOf(result, &R::get_ErrorMessage);
  // Queued before the error check, so a failed authorisation stores its code and message too.
  AddUpdateValue("mw_errorcode", std::to_string(error_code));
  AddUpdateValue("mw_errormessage", error_message);
  const int32_t auth_status = IntOf(result, &R::get_AuthStatus);
  LogFmt("AuthStatus: %d (%s)", {auth_status, AuthStatusName(auth_status)});
  // An error ends here with `status` untouched. Code 51617, for example, queues mw_errorcode,
  // mw_errormessage and mw_responsemsg, and columns such as mw_authstatus keep what the row
  // already held.
  if (error_code != kNoError) {
    AddErrorResult(error_code, error_message, row);
    return;
  }
  if (auth_status == kAuthorized)
    status = fStatusDone;
  else if (!IsKnownFailure(auth_status))
    LogFmt("DEBUG: This AuthStatus not handled (%d) !!!", {auth_status});
  AddUpdateValue("mw_cardscheme", TextOf(result, &R::get_CardScheme));
  AddUpdateValue("mw_cardtype", TextOf(result, &R::get_CardType));
  AddUpdateValue("mw_messageno", TextOf(result, &R::get_MessageNo));
  AddUpdateValue("mw_authstatus", std::to_string(auth_status));
  AddUpdateValue("mw_authcode", TextOf(result, &R::get_Authcode));
  AddUpdateValue("mw_responsemsg", TextOf(result, &R::get_ResponseMsg));
  AddUpdateValue("mw_referralphoneno", TextOf(result, &R::get_ReferralPhoneNo));
  // The processor's own date is only logged.
  LogFmt("res.TXDate = \"%s\"", {OutsideData(TextOf(result, &R::get_TxDate))});
  // The database's time, not the processor's, is what the row keeps.
  AddUpdateValue("mw_txdate", "GETDATE()", true);
  AddUpdateValue("mw_processstatus", std::to_string(IntOf(result, &R::get_ProcessStatus)));
  AddUpdateValue("mw_processseconds", std::to_string(IntOf(result, &R::get_ProcessSeconds)));
}

// The short text for the code goes to the report and the row, while the full message goes to the
// log here and to mw_errormessage in AddResult.
void TMerrowPayment::AddErrorResult(int32_t error_code, const std::string& error_message,
                                    const TPaymentRow& row) {
  const std::string short_text = ErrorCodeText(error_code);
  LogFmt("ERROR: Auth failed ErrorCode: %d, (%s)", {error_code, OutsideData(error_message)});
  // The entry identifies the payment by invoice and account references and carries no card fields.
  EMailMessages->AddErrorMessage(vcl::Format(
      "Auth failed: %s\r\ndorvik_invoice_id: %s\r\ndorvik_account_name: %s\r\n"
      "dorvik_sub_account_name: %s\r\ndorvik_sage_account_ref: %s\r\n---",
      {short_text, row.InvoiceId, row.AccountName, row.SubAccountName, row.SageAccountRef}));
  // On this path the column holds the short text in place of the processor's response message.
  AddUpdateValue("mw_responsemsg", short_text);
}
