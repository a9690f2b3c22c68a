// The payment run: the pending rows one at a time, each read, marked,
// authorised and written back.
#include "cardpaysvc/PaymentProc.h"

#include <exception>

#include "cardpaysvc/CardFields.h"
#include "cardpaysvc/CcDataModule.h"
#include "cardpaysvc/KoruTransaction.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/AppConsts.h"
#include "platform/com/com_bstr.h"
#include "platform/com/com_errors.h"
#include "platform/com/com_guid.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

using koruclient::IKORUTransaction;
using koruclient::IKORUTransactionResult;

namespace {

// Fetches the ids alone; the rest of a row is read just before that payment is processed.
const char kPendingSql[] = "select cc_payment_id from dorvik.cc_payment where dorvik_status_code='%s'";
// Asks for the status again beside the id, so a row that has left the pending state since the list
// was made is not found.
const char kRowSql[] =
    "select   mw_pan,  mw_expirydate,  mw_startdate,  mw_issuenumber,  dorvik_invoice_id,  "
    "dorvik_account_name,  dorvik_sub_account_name,  dorvik_sage_account_ref,  mw_csc,  "
    "mw_transactionref,  mw_amount,  mw_transactiontype from dorvik.cc_payment where "
    "dorvik_status_code='%s' and cc_payment_id = %s";

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// Logged, so that the error report names the problem, then raised to end
// the run.
[[noreturn]] void StopRun(const std::string& text) {
  Log("ERROR: " + text);
  throw vcl::Exception(text);
}

}  // namespace

TMerrowPayment::TMerrowPayment(TCcDataModule& data_module, TPause pause)
    : fDataModule(data_module), fPause(std::move(pause)) {}

// An exception from one payment leaves the loop, so the payments behind it are not tried in this
// run.
bool TMerrowPayment::Execute() {
  try {
    // The list is read once; a payment that becomes pending later waits for the next run.
    FindPending();
    while (!fPending.empty()) {
      ProcessPayment(fPending.front());
      // Only now: ProcessPayment holds a reference to this very string while it works.
      fPending.erase(fPending.begin());
      // No pause follows the last row, so three payments make two pauses.
      if (!fPending.empty()) {
        Log("Sleeping...");
        fPause(kPauseMs);
      }
    }
    return true;
  } catch (const std::exception& e) {
    LogExceptionFmt(e, "Failed to execute merrow payment", {}, 0, 1);
    return false;
  }
}

void TMerrowPayment::FindPending() {
  Log("Looking for pending records");
  fPending.clear();
  TSaDs& ds = fDataModule.OpenQuery(vcl::Format(kPendingSql, {fStatusPending}), false);
  // The ids are copied out so that the query can be closed before ReadPaymentRow opens its own
  // through the same data module.
  for (; !ds.Eof(); ds.Next()) fPending.push_back(ds.Fields(0).AsString());
  ds.Close();
  if (fPending.empty())
    Log("No pending records");
  else
    LogFmt("Pending records found %d (%s)", {static_cast<int>(fPending.size()), OutsideData(Joined(fPending))});
}

void TMerrowPayment::ProcessPayment(const std::string& id) {
  LogFmt("Processing record %s", {OutsideData(id)});
  // The id goes into the statements unquoted.
  if (!IsDigits(id)) throw vcl::Exception("Record id \"" + id + "\" is not a number");
  // The update values are members shared by all payments of the run; left over, they would be
  // written into this row.
  ClearUpdate();
  // The object, the row and the GUID are obtained before the status changes, so a failure in one
  // of these steps leaves the payment pending.
  plat::ComPtr<IKORUTransaction> transaction = CreateTransaction();
  const TPaymentRow row = ReadPaymentRow(id);
  const std::string guid = NewTxRefGuid();
  // Counts as failed until a result says otherwise; this is also what the handler below writes if
  // the authorisation raises.
  std::string status = fStatusFailed;
  // Committed before the authorisation: whatever happens next, this row is
  // never taken for pending again.
  SetPaymentStatus(id, fStatusWorking, guid);
  try {
    // `status` goes in by reference, so if the final UPDATE fails after a result has come in, the
    // handler still writes the status reached by then.
    AuthoriseAndStore(id, row, guid, transaction.Get(), status);
  } catch (const std::exception&) {
    Log("DEBUG: record not updated normally");
    // Has to precede SetPaymentStatus, whose commit would otherwise make permanent what the failed
    // statement left open.
    fDataModule.RollbackNow();
    try {
      // The empty GUID leaves the one stored with the working status in place.
      SetPaymentStatus(id, status, "");
    } catch (const std::exception& e) {
      // If this write fails too, the row keeps the status Z and is not picked up again. The
      // exception is only logged, so that the one raised onwards is the original cause.
      LogException(e);
    }
    throw;
  }
}

TMerrowPayment::TPaymentRow TMerrowPayment::ReadPaymentRow(const std::string& id) {
  TSaDs& ds = fDataModule.OpenQuery(vcl::Format(kRowSql, {fStatusPending, id}), false);
  // 0 means the row is gone or no longer pending. The dataset is closed before raising, as it is
  // on the normal path.
  const int count = ds.RecordCount();
  if (count != 1) {
    ds.Close();
    throw vcl::Exception(vcl::Format("record not found (%d)", {count}));
  }
  // The card fields are bytes: scrambled, they are no text of any code page.
  const std::string& key = GwOptions->DbCcKey;
  TPaymentRow row;
  row.InvoiceId = ds.FieldByName("dorvik_invoice_id").AsString();
  row.AccountName = ds.FieldByName("dorvik_account_name").AsString();
  row.SubAccountName = ds.FieldByName("dorvik_sub_account_name").AsString();
  row.SageAccountRef = ds.FieldByName("dorvik_sage_account_ref").AsString();
  row.Pan = UnscrambleCardField(key, ds.FieldByName("mw_pan").AsString());
  row.ExpiryDate = UnscrambleCardField(key, ds.FieldByName("mw_expirydate").AsString());
  row.Csc = UnscrambleCardField(key, ds.FieldByName("mw_csc").AsString());
  const std::string ref = ds.FieldByName("mw_transactionref").AsString();
  row.Amount = ds.FieldByName("mw_amount").AsString();
  row.StartDate = ds.FieldByName("mw_startdate").AsString();
  row.IssueNumber = ds.FieldByName("mw_issuenumber").AsString();
  row.TransactionType = ds.FieldByName("mw_transactiontype").AsInteger();
  Log("r_mw_transactionref from DB = " + OutsideData(ref));
  row.TransactionRef = PadTransactionRef(ref);
  Log("r_mw_transactionref corrected = " + OutsideData(row.TransactionRef));
  // Closed before the checks below, since StopRun raises and would leave the query open.
  ds.Close();

  // What a wrong card key restores is no card data: the row stays pending.
  const struct {
    const char* column;
    const std::string& value;
  } card_fields[] = {{"mw_pan", row.Pan}, {"mw_expirydate", row.ExpiryDate}, {"mw_csc", row.Csc}};
  // An empty column passes: unscrambling leaves it empty, and LooksLikeCardDigits accepts that. A
  // refused row is still pending because ProcessPayment marks it only after this method has
  // returned.
  for (const auto& field : card_fields)
    if (!LooksLikeCardDigits(field.value))
      StopRun(vcl::Format("Card field %s of record %s does not unscramble to digits; the record stays "
                          "pending (is db/cckey the key the card data was stored with?)",
                          {field.column, id}));
  return row;
}

plat::ComPtr<IKORUTransaction> TMerrowPayment::CreateTransaction() {
  const TGwOpt& o = *GwOptions;
  // An empty address would send the card data to the library's built-in
  // endpoint; empty credentials only to be refused there.
  const struct {
    const char* name;
    const std::string& value;
  } options[] = {{"user", o.MerrowUser}, {"pass", o.MerrowPass}, {"PSPID", o.MerrowPspid},
                 {"server", o.MerrowServer}};
  // Checked for each payment, before the row is read. A missing option ends the whole run, as it
  // would stop the other payments just the same.
  for (const auto& option : options)
    if (option.value.empty()) StopRun(vcl::Format("The option merrow/%s is empty", {option.name}));

  Log("Creating Transaction object");
  plat::ComPtr<IKORUTransaction> transaction = CoKORUTransaction::Create();
  // Each setter reports failure through its HRESULT, which SafeCallCheck turns into an exception.
  // The temporary strings live until the end of their statement, so they outlast the call.
  plat::SafeCallCheck(transaction->put_Username(plat::ComBstr(o.MerrowUser).Get()));
  plat::SafeCallCheck(transaction->put_Password(plat::ComBstr(o.MerrowPass).Get()));
  plat::SafeCallCheck(transaction->put_PSPID(plat::ComBstr(o.MerrowPspid).Get()));
  plat::SafeCallCheck(transaction->put_ServerAddress(plat::ComBstr(o.MerrowServer).Get()));
  return transaction;
}

void TMerrowPayment::AuthoriseAndStore(const std::string& id, const TPaymentRow& row, const std::string& guid,
                                       IKORUTransaction* transaction, std::string& status) {
  StoreObjectDump(transaction, "before_auth");
  Log("Auth...");
  // The strings made in the argument list are destroyed only when the whole statement ends, after
  // Authorise has returned.
  const auto B = [](const std::string& text) { return plat::ComBstr(text); };
  // Stands in for the text arguments this service does not supply.
  const plat::ComBstr none;
  plat::ComPtr<IKORUTransactionResult> result;
  // The outcome is kept instead of being checked at once, so that a result can be dumped first.
  const plat::HRESULT hr = transaction->Authorise(
      B(row.Pan).Get(), B(row.ExpiryDate).Get(), B(row.StartDate).Get(), B(row.IssueNumber).Get(),
      B(row.Csc).Get(), none.Get(), none.Get(), none.Get(), none.Get(), none.Get(), none.Get(), none.Get(),
      B(row.TransactionRef).Get(), B(row.Amount).Get(), row.TransactionType, B(guid).Get(), B("GBP").Get(),
      none.Get(), none.Get(), 0, none.Get(), none.Get(), result.Put());
  // Comes before the check of the outcome, so that a failed call that still handed back a result
  // leaves its dump too.
  if (result) StoreObjectDump(result.Get(), "res");
  plat::SafeCallCheck(hr);

  // A call that succeeds without handing back a result leaves `status` as ProcessPayment set it,
  // so the row ends as F.
  if (result) {
    AddResult(result.Get(), row, status);
  } else {
    AddUpdateValue("mw_errorcode", "UNKNOWN");
    AddUpdateValue("mw_errormessage", "0");
  }
  AddUpdateValue("dorvik_status_code", status);
  // Raw, so that the database evaluates the function; quoted, it would be stored as text.
  AddUpdateValue("stamp_updt_dz", "GETDATE()", true);
  AddUpdateValue("user_id_updt", "CPAY");
  // Asks for exceptions to be raised again, so that a failed UPDATE reaches the handler in
  // ProcessPayment.
  fDataModule.ExecSql(UpdateSql(id), true);
  // Until this commit, a connection with its own transactions keeps the outcome open, and a
  // rollback would lose it.
  fDataModule.CommitNow();
}

void TMerrowPayment::StoreObjectDump(plat::IDispatch* object, const char* kind) {
  // An exception from the dump of the result would reach ProcessPayment before `status` is
  // updated, and a payment that was authorised would be stored as failed.
  try {
    DebugDumper->StoreObject(object, kind, false);
  } catch (const std::exception& e) {
    LogExceptionFmt(e, "Unable to store dump \"%s\"", {kind}, 0, 1);
  }
}

std::string TMerrowPayment::NewTxRefGuid() {
  plat::GUID guid{};
  const plat::HRESULT hr = plat::CoCreateGuid(&guid);
  if (plat::FAILED(hr)) throw vcl::Exception(vcl::Format("Failed to create GUID (%d)", {hr}));
  return plat::GuidToString(guid);
}
