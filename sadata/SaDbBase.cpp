/*
 * Runs the life of a connection on top of the bridge library. Connecting loads the bridge on
 * demand, opens the handle, reads the database's settings through a temporary cursor and then
 * tries the monitor link. Bridge results go through CheckResult, which also raises failures that
 * event handlers left behind during the call. The transaction methods decide from the options and
 * the explicit-transaction flag whether a call reaches the server.
 */
#include "sadata/SaDbBase.h"

#include "sadata/HWNDConnect.h"
#include "sadata/SaConsts.h"
#include "sadata/SaDsBase.h"
#include "sadata/SaException.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

TSaDbBase::TSaDbBase() : fMonitor(std::make_unique<THWNDConnect>()) {
  fMonitor->SetFileMap("QVMSASQLMonitor");  // the block an outside SQL monitor creates
}

TSaDbBase::~TSaDbBase() {
  try {
    SetConnected(false);
  } catch (...) {
    // The core is going away; a failed close only leaves the bridge's
    // record to the bridge.
  }
  fMonitor.reset();
  // Comes last because the disconnect above calls into the library.
  ReleaseBridge();
}

void TSaDbBase::SetSharedName(const std::string& name) { fSharedName = vcl::Trim(name); }

void TSaDbBase::EnsureBridge() {
  // One load serves until ReleaseBridge, so a changed version or folder has no effect before that.
  if (fBridge) return;
  const std::string file = SaBridgeFileName(fSaVersion);
  std::string failure;
  const int32_t result = LoadBridge(file, SaFolderWithSeparator(fSaSysDllPath), fBridge, &failure);
  if (result == SA_OK) return;
  if (result == SA_WRONG_VERSION) RaiseSaError(kSaUsageError, SWrongVersion);
  if (result == SA_NO_LIBRARY) RaiseSaError(kSaUsageError, SDllsNotFound);
  // The operator needs to know which library and folder were looked at.
  RaiseSaError(kSaUsageError, 0, vcl::Format(SDllInitError.Text, {file, result}) + " " + failure);
}

void TSaDbBase::ReleaseBridge() { UnloadBridge(fBridge); }

const TSaBridge& TSaDbBase::B() {
  EnsureBridge();
  return *fBridge;
}

std::string TSaDbBase::GetConnectStr() const {
  return fConnectParams.GetConnectStr(fSaSysDllPath, fSaVersion);
}

void TSaDbBase::SetConnected(bool value) {
  if (value == fConnected) return;
  if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

void TSaDbBase::Connect() {
  const TSaBridge& b = B();
  const std::string name = SaConnectionName();
  const std::string connect = GetConnectStr();
  // The bridge gets this object's address as the user value, and BridgeCallback turns it back into
  // the core; the object must therefore stay in place while connected.
  const int32_t result = b.sa_connect(1, &fHandle, name.c_str(), connect.c_str(),
                                      fSharedName.c_str(), reinterpret_cast<intptr_t>(this),
                                      &BridgeCallback);
  if (result != SA_OK) {
    // The error text is read before the half-open record is released.
    try {
      CheckResult(result, true);
    } catch (...) {
      ReleaseHandle();
      throw;
    }
  }
  // Counted before any cursor runs, so statements of the after-connect steps already belong to the
  // new serial.
  ++fConnectionSerial;
  CheckResult(SA_OK, true);  // a handler that failed during the connect
  // Set before AfterConnect because Transact does nothing while this is false.
  fConnected = true;
  try {
    AfterConnect();
  } catch (...) {
    // Nothing stays open behind a connect that failed.
    fConnected = false;
    fInExplicitTransaction = false;
    ReleaseHandle();
    throw;
  }
  ActivateMonitor();
}

void TSaDbBase::Disconnect() {
  // Both flags are cleared before the bridge call, so the core counts as closed even when the call
  // raises.
  fConnected = false;
  fInExplicitTransaction = false;
  const int32_t result = B().sa_connect(0, &fHandle, nullptr, nullptr, nullptr,
                                        reinterpret_cast<intptr_t>(this), &BridgeCallback);
  CheckResult(result, true);
}

void TSaDbBase::ReleaseHandle() noexcept {
  // Uses fBridge directly instead of B(), which could load a library and throw.
  if (fHandle != nullptr && fBridge) {
    fBridge->sa_connect(0, &fHandle, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(this),
                        &BridgeCallback);
  }
  fHandle = nullptr;
  // Drops a handler's failure from the cleanup, which would otherwise surface in the next checked
  // call.
  fEventFailure = nullptr;
}

void TSaDbBase::AfterConnect() {
  TSaDsBase cursor;
  cursor.SetDbBase(this);
  cursor.OpenCursor(
      "select case_sensitivity, blank_padding, cast( \"connection_property\"( 'row_counts' ) "
      "as char( 10 ) ) from sys.sysinfo",
      kSaCursorNoScroll, nullptr);
  // Defaults for the case that the query returns no row; values of an earlier connection must not
  // survive.
  fCaseSensitive = false;
  fNoBlankPadding = false;
  fRowCounts = false;
  if (cursor.Fetch(true, false, 1) == kSaFetchRow) {
    fCaseSensitive = vcl::SameText(cursor.ColumnText(0), "y");
    // Inverted on purpose: the flag is true when the database answers "n".
    fNoBlankPadding = vcl::SameText(cursor.ColumnText(1), "n");
    const std::string row_counts = cursor.ColumnText(2);
    fRowCounts = !row_counts.empty() && vcl::SameText(row_counts, "on");
  }
  cursor.CloseCursor();
  if (fSaVersion >= sa70) cursor.ExecImmediate("SET OPTION ANSI_UPDATE_CONSTRAINTS = 'OFF'");
  // fRowCounts keeps the value read at connect and is not updated here, so RowCountsOn and
  // RowCountsOff test doSequenced as well.
  if (!fRowCounts && fOptions.Contains(doSequenced)) SetRowCounts(true);
}

// ---- Transactions.

void TSaDbBase::Transact(int32_t mode) {
  if (!fConnected) return;
  // Without doSaTransactions a begin sends nothing: it sets the flag, which stops AutoCommit and
  // AutoRollback. Commit and rollback clear the flag and do go to the server.
  if (!UsesSaTransactions()) {
    if (mode == 2) {
      fInExplicitTransaction = true;
      return;
    }
    fInExplicitTransaction = false;
  }
  CheckResult(B().sa_transact(fHandle, mode), true);
}

void TSaDbBase::AutoCommit() {
  if (!UsesSaTransactions() && !fInExplicitTransaction) Commit();
}

void TSaDbBase::AutoRollback() {
  if (!UsesSaTransactions() && !fInExplicitTransaction) Rollback();
}

void TSaDbBase::SetRowCounts(bool on) {
  ExecImmediate(on ? "SET OPTION ROW_COUNTS = 'ON'" : "SET OPTION ROW_COUNTS = 'OFF'");
}

void TSaDbBase::RowCountsOn() {
  // RowCountsOff tests the same condition, so the option is switched off again just where this
  // switched it on, and a database default of on is left untouched.
  if (!fOptions.Contains(doSequenced) && !fRowCounts) SetRowCounts(true);
}

void TSaDbBase::RowCountsOff() {
  if (!fOptions.Contains(doSequenced) && !fRowCounts) SetRowCounts(false);
}
