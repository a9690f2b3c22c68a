// TMerrowPayment: one card payment run of cardpaysvc over the table
// dorvik.cc_payment. Dorvik leaves payments there with the status "P";
// the run takes them one at a time, restores the scrambled card fields with
// the card key (db/cckey), authorises the amount through the payment
// client library (koruclient, created through COM) and writes the outcome
// back into the row, pausing between rows.
//
// Row life: P, then Z with a fresh GUID (committed before the
// authorisation is asked for), then C (ErrorCode 50001 with AuthStatus 8)
// or F (every other outcome). Only P rows are taken, so a row left in Z by
// an interrupted run is never sent again.
//
// Uses the process-wide GwOptions, EMailMessages, DebugDumper and
// ErrorCodeTexts; everything runs on the engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "koruclient/koruclient_TLB.h"
#include "platform/com/com_ptr.h"

class TCcDataModule;

class TMerrowPayment {
 public:
  // Pauses the calling thread for the milliseconds given.
  using TPause = std::function<void(int ms)>;
  // The pause between two rows.
  static constexpr int kPauseMs = 10000;

  // `data_module` is connected and outlives the run.
  TMerrowPayment(TCcDataModule& data_module, TPause pause);

  // Processes every pending row. False when an exception ended the run
  // ("Failed to execute merrow payment" is logged); the rows not reached
  // stay pending for the next run.
  bool Execute();

  // The name of an AuthStatus value, "Undefined AuthStatus value (%d)" for
  // one without.
  static std::string AuthStatusName(int32_t status);
  // A new GUID in its registry form; raises "Failed to create GUID (%d)".
  static std::string NewTxRefGuid();

 private:
  // A payment row as ProcessPayment reads it: the card fields restored.
  struct TPaymentRow {
    std::string InvoiceId, AccountName, SubAccountName, SageAccountRef;
    std::string Pan, ExpiryDate, Csc, StartDate, IssueNumber;
    std::string TransactionRef, Amount;
    int32_t TransactionType = 0;
  };

  void FindPending();
  void ProcessPayment(const std::string& id);
  TPaymentRow ReadPaymentRow(const std::string& id);
  plat::ComPtr<koruclient::IKORUTransaction> CreateTransaction();
  // Steps from the dump before the authorisation to the final UPDATE;
  // `status` is the final status as far as it is known.
  void AuthoriseAndStore(const std::string& id, const TPaymentRow& row, const std::string& guid,
                         koruclient::IKORUTransaction* transaction, std::string& status);
  // The update values of an authorisation's result.
  void AddResult(koruclient::IKORUTransactionResult* result, const TPaymentRow& row,
                 std::string& status);
  void AddErrorResult(int32_t error_code, const std::string& error_message, const TPaymentRow& row);
  // A dump that never fails the payment: a failure is only logged.
  void StoreObjectDump(plat::IDispatch* object, const char* kind);

  // The final UPDATE, as pairs of column and value.
  void ClearUpdate();
  // `value` as it stands when `raw` (GETDATE()), else as an SQL string
  // literal.
  void AddUpdateValue(const std::string& name, const std::string& value, bool raw = false);
  std::string UpdateSql(const std::string& id) const;
  // Sets the row's status, and its GUID when `guid` is not empty, and
  // commits.
  void SetPaymentStatus(const std::string& id, const std::string& status, const std::string& guid);

  TCcDataModule& fDataModule;
  TPause fPause;
  std::vector<std::string> fPending;
  const std::string fStatusPending = "P";
  const std::string fStatusDone = "C";
  const std::string fStatusWorking = "Z";
  const std::string fStatusFailed = "F";
  std::vector<std::string> fUpdateNames;
  std::vector<std::string> fUpdateValues;
};
