/*
 * Logs a statement before the base class runs it, and commits or rolls back only on an open
 * connection with its own transactions.
 */
#include "cardpaysvc/CcDataModule.h"

#include <exception>

#include "kivlib/kivLogs.h"
#include "vcl/Exception.h"

namespace {

bool OwnTransactions(TSaDb& db) { return db.Active() && db.Options().Contains(doSaTransactions); }

}  // namespace

bool TCcDataModule::ExecSql(const std::string& sql, bool reraise) {
  // Statements carry the card processor's texts.
  LogFmt("Executing %s", {OutsideData(sql)});
  return TdmBase::ExecSql(sql, reraise);
}

void TCcDataModule::CommitNow() {
  if (OwnTransactions(saDb())) saDb().Commit();
}

void TCcDataModule::RollbackNow() {
  if (!OwnTransactions(saDb())) return;
  // Called while another error is being handled, which a failing rollback must not replace.
  try {
    saDb().Rollback();
  } catch (const std::exception& e) {
    LogException(e);
  }
}
