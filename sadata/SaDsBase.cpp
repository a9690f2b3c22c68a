/*
 * Takes one statement on a connection through prepare, declare, describe, bind, run or open, fetch
 * and close. Execute and OpenCursor both close the cursor, then go through Prepare, which compares
 * text, flags, parameter count and schema serial to decide what can be reused. Descriptors are raw
 * pointers held either by the live fields or by fKept, and UnprepareKeeping and TakeKept move them
 * between the two. A connection serial is stored with each statement number, so a number is not
 * used on a later connection.
 */
#include <algorithm>
#include "sadata/SaDsBase.h"

#include <atomic>

#include "platform/clock.h"
#include "sadata/SaDbBase.h"
#include "sadata/SaParam.h"

namespace {

// Shared by all instances, which may run on different threads, hence atomic.
std::atomic<uint32_t> cursor_counter{0};

// "s", the next value of the process-wide counter, the tick count in ms.
std::string NewCursorName() {
  const uint32_t number = cursor_counter.fetch_add(1) + 1;
  const auto ticks = static_cast<uint32_t>(plat::SystemClock().NowMs());
  return "s" + std::to_string(number) + std::to_string(ticks);
}

}  // namespace

TSaDsBase::~TSaDsBase() {
  try {
    Prepare("", false, 0, nullptr);
  } catch (...) {
    // Releasing never raises; a failure here only leaves the bridge's
    // statement to the connection's close.
  }
}

void TSaDsBase::SetDbBase(TSaDbBase* db) {
  if (db == fDb) return;
  // Must run while fDb is still the old connection: the statement and descriptors are released
  // through it, and Prepare does nothing without one.
  Prepare("", false, 0, nullptr);
  fDb = db;
}

void TSaDsBase::ForgetStaleStatement() {
  if (fStmtNo == 0 || (fDb->Connected() && fConnectionSerial == fDb->ConnectionSerial())) return;
  // The connection was closed behind the cursor's back (a changed setting
  // of the connection component): the old number may name another
  // statement of the next connection, so it is never used again.
  fCursorOpen = false;
  fOpenRowCount = 0;
  // fInDa is left in place here; with fSql cleared below, the next Prepare sees a different
  // statement and frees it.
  FreeOutput();
  fStmtNo = 0;
  fSql.clear();
  fCursorName.clear();
}

void TSaDsBase::Prepare(const std::string& sql, bool declare, int32_t flags,
                        std::vector<TSaParam>* params) {
  if (fDb == nullptr) return;
  ForgetStaleStatement();
  if (sql.empty()) DropKept();
  const int32_t count = params != nullptr ? static_cast<int32_t>(params->size()) : 0;
  const bool same = !sql.empty() && sql == fSql && flags == fCursorFlags;
  // The input descriptor goes before the statement changes, because TakeKept may overwrite fInDa
  // and would otherwise leak it.
  if (!same || !InputStillDescribed(count)) {
    FreeDescriptor(fInDa);
    fInputReusable = false;
  }
  if (sql != fSql || flags != fCursorFlags) {
    if (fStmtNo != 0) {
      CloseCursor();
      FreeOutput();
      fDb->Unprepare(fStmtNo);
      fStmtNo = 0;
      fCursorName.clear();
    }
    // Stays empty until the new text is prepared, so a failure leaves nothing that looks prepared
    // and the next call tries again.
    fSql.clear();
    fCursorFlags = flags;
    if (!sql.empty() && !TakeKept(sql, flags)) {
      fDb->Prepare(sql, fStmtNo);
      fConnectionSerial = fDb->ConnectionSerial();
      fSql = sql;
    }
  }
  if (fSql.empty()) return;
  // A statement first run without a cursor gets one when it is opened.
  if (declare && fCursorName.empty()) {
    const std::string name = NewCursorName();
    fDb->DeclareCursor(name, fStmtNo, fCursorFlags);
    // Set only after the declare succeeded; a failed one is repeated by the next Prepare that asks
    // for a cursor.
    fCursorName = name;
  }
  // Holds both for a statement that did not change and for one TakeKept has just brought back with
  // its input descriptor.
  if (InputStillDescribed(count)) {
    // Described at an earlier run: the parameters take the kinds it gave.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(fInputKinds.size()); ++i) {
      (*params)[i].ParamKind = fInputKinds[i];
    }
    return;
  }
  FreeDescriptor(fInDa);  // a kept one described for another parameter list
  fInputReusable = false;
  fDb->Describe(true, "", fStmtNo, fInDa);
  const bool reusable = InputReusable();
  for (int32_t i = 0; i < count && i < fInDa->sqld; ++i) DescribeParam(i, (*params)[i]);
  if (fInDa->sqld > 0) fDb->FillDescriptor(fInDa);
  fInputKinds.clear();
  for (int32_t i = 0; i < count && i < fInDa->sqld; ++i) fInputKinds.push_back((*params)[i].ParamKind);
  fInputParamCount = count;
  fInputSchemaSerial = fDb->SchemaSerial();
  // Set last: if a step above raises, the flag is still false and the next Prepare describes the
  // input anew.
  fInputReusable = reusable;
}

bool TSaDsBase::InputStillDescribed(int32_t param_count) const {
  // For example, a statement described with two parameters and now run with three gives false and
  // is described again.
  return fInDa != nullptr && fInputReusable && param_count == fInputParamCount &&
         fInputSchemaSerial == fDb->SchemaSerial();
}

void TSaDsBase::UnprepareKeeping() {
  if (fDb == nullptr) return;
  ForgetStaleStatement();
  // A statement with a declared cursor is not kept but fully unprepared.
  if (fStmtNo == 0 || !fCursorName.empty()) {
    Prepare("", false, 0, nullptr);
    return;
  }
  DropKept();
  // Passing its own count leaves only the reusable flag and the schema serial to decide; a
  // descriptor that fails is freed, so a kept InDa is one that can be reused.
  if (!InputStillDescribed(fInputParamCount)) FreeDescriptor(fInDa);
  fKept.InDa = fInDa;
  fKept.InputParamCount = fInputParamCount;
  fKept.InputKinds = std::move(fInputKinds);
  fInDa = nullptr;
  fInputReusable = false;
  fKept.SchemaSerial = fDb->SchemaSerial();
  fKept.StmtNo = fStmtNo;
  fKept.Sql = std::move(fSql);
  fKept.CursorFlags = fCursorFlags;
  fKept.ConnectionSerial = fConnectionSerial;
  fKept.OutDa = fOutDa;
  fKept.LongColumns = std::move(fLongColumns);
  fKept.RowPlan = std::move(fRowPlan);
  fStmtNo = 0;
  // A moved-from string has no guaranteed content, and an empty fSql is what marks "nothing
  // prepared".
  fSql.clear();
  fCursorFlags = 0;
  fOutDa = nullptr;
  fLongColumns.reset();
  fRowPlan.clear();
}

bool TSaDsBase::TakeKept(const std::string& sql, int32_t flags) {
  if (fKept.StmtNo == 0) return false;
  // A statement of a connection closed since means nothing any more.
  const bool current = fDb->Connected() && fKept.ConnectionSerial == fDb->ConnectionSerial() &&
                       fKept.SchemaSerial == fDb->SchemaSerial();
  // A mismatch also uses up the kept statement: it is unprepared here and the caller prepares the
  // text afresh.
  if (!current || sql != fKept.Sql || flags != fKept.CursorFlags) {
    DropKept();
    return false;
  }
  fStmtNo = fKept.StmtNo;
  fSql = std::move(fKept.Sql);
  fConnectionSerial = fKept.ConnectionSerial;
  fOutDa = fKept.OutDa;
  fLongColumns = std::move(fKept.LongColumns);
  fRowPlan = std::move(fKept.RowPlan);
  fInDa = fKept.InDa;
  fInputParamCount = fKept.InputParamCount;
  fInputSchemaSerial = fKept.SchemaSerial;
  fInputKinds = std::move(fKept.InputKinds);
  fInputReusable = fInDa != nullptr;
  // Clears the raw pointers just handed over, so that DropKept cannot free them a second time.
  fKept = TKeptStatement{};
  return true;
}

void TSaDsBase::DropKept() {
  if (fKept.StmtNo == 0 && fKept.OutDa == nullptr && fKept.InDa == nullptr) return;
  TKeptStatement kept = std::move(fKept);
  fKept = TKeptStatement{};
  if (fDb == nullptr) return;
  FreeDescriptor(kept.OutDa);
  FreeDescriptor(kept.InDa);
  // On another connection the number could belong to a different statement, so it is sent only to
  // the connection that issued it.
  if (kept.StmtNo != 0 && fDb->Connected() && kept.ConnectionSerial == fDb->ConnectionSerial()) {
    fDb->Unprepare(kept.StmtNo);
  }
}

void TSaDsBase::FreeOutput() {
  // The long column table holds addresses inside the output descriptor's data, so it must not
  // outlive it.
  fLongColumns.reset();
  fRowPlan.clear();
  FreeDescriptor(fOutDa);
}

void TSaDsBase::FreeDescriptor(SQLDA*& da) {
  if (da == nullptr) return;
  const SQLVAR* first = da->sqlvar;
  const SQLVAR* end = first + std::max<int16_t>(da->sqln, 0);
  // Keys are the addresses of variables, which lie side by side: with sqln 3 this erases the
  // entries of sqlvar[0] to sqlvar[2]. It must precede the release, or a later descriptor at the
  // same address would find old text.
  fLongInputs.erase(fLongInputs.lower_bound(first), fLongInputs.lower_bound(end));
  fDb->FreeDescriptor(da);
  da = nullptr;
}

void TSaDsBase::DescribeOutput() {
  fDb->Describe(false, fCursorName, fStmtNo, fOutDa);
  // Must come before BuildLongColumns, which copies the data addresses set up here.
  fDb->FillDescriptor(fOutDa);
  BuildLongColumns();
}

void TSaDsBase::BuildLongColumns() {
  if (fLongColumns || fOutDa == nullptr || fOutDa->sqld < 1) return;
  auto table = std::make_unique<TSaLongColumns>();
  table->Columns.resize(fOutDa->sqld);
  // An integer, a fixed text of length 10 and a long text give SavedLen -1, 10, -1, an address for
  // the third only, and Count 1.
  for (int i = 0; i < fOutDa->sqld; ++i) {
    const SQLVAR& var = fOutDa->sqlvar[i];
    const int server = SQLTYPE_CODE(var.sqlname.length);
    TSaLongColumns::Entry& entry = table->Columns[i];
    if (server == SQLTYPE_FIXCHAR || server == SQLTYPE_STRING) entry.SavedLen = var.sqllen;
    if (server == SQLTYPE_LONGVARCHAR || server == SQLTYPE_LONGBINARY) {
      entry.SavedData = var.sqldata;
      ++table->Count;
    }
  }
  fLongColumns = std::move(table);
}

void TSaDsBase::ExecImmediate(const std::string& sql) {
  if (fDb == nullptr) return;
  CloseCursor();
  fDb->LogSqlParams(nullptr, nullptr, sql);
  try {
    fDb->ExecImmediate(sql);
    fDb->AutoCommit();
  } catch (...) {
    RollBackKeepingError();
    throw;
  }
}

void TSaDsBase::Execute(const std::string& sql, std::vector<TSaParam>* params) {
  if (fDb == nullptr) return;
  CloseCursor();
  fDb->LogSql(sql);
  Prepare(sql, false, 0, params);
  BindParams(params);
  fRowsAffected = 0;
  fDb->LogSqlParams(this, fInDa, sql);
  // Described once for each prepared statement; later runs reuse the descriptor until FreeOutput
  // drops it.
  if (fOutDa == nullptr) {
    fDb->Describe(false, "", fStmtNo, fOutDa);
    fDb->FillDescriptor(fOutDa);
    BuildLongColumns();
  }
  try {
    fDb->ExecStatement(fStmtNo, fInDa, fOutDa);
    // The count and output values are taken before AutoCommit can send another request.
    fRowsAffected = fDb->SqlCount();
    ReadOutParams(params);
    fDb->AutoCommit();
  } catch (...) {
    RollBackKeepingError();
    throw;
  }
}

// Called inside a catch block. Its own handler is finished on return, so the caller's "throw;"
// still passes on the statement's error.
void TSaDsBase::RollBackKeepingError() noexcept {
  try {
    fDb->AutoRollback();
  } catch (...) {
    // The statement's own error is the one the caller needs.
  }
}

void TSaDsBase::OpenCursor(const std::string& sql, int32_t flags, std::vector<TSaParam>* params) {
  if (fDb == nullptr) return;
  CloseCursor();
  // Compared before Prepare replaces fSql, but after CloseCursor, which empties fSql when the
  // connection has changed.
  const bool same = !fSql.empty() && sql == fSql;
  fDb->LogSql(sql);
  Prepare(sql, true, flags, params);
  BindParams(params);
  fDb->LogSqlParams(this, fInDa, sql);
  fDb->OpenCursor(fCursorName, fInDa);
  try {
    fOpenRowCount = fDb->SqlCount();
    if (fOutDa == nullptr) DescribeOutput();
    // Reopening the same text moves the cursor to before the first row without reading values:
    // once with flags 1, twice with flags 4, not at all with flags 2.
    if (same && (flags & kSaCursorNoScroll) == 0) {
      fDb->Fetch(fCursorName, nullptr, true, 0);
      if ((flags & kSaCursorInsensitive) != 0) fDb->Fetch(fCursorName, nullptr, true, 0);
    }
  } catch (...) {
    // No cursor stays open behind a failed open.
    fOpenRowCount = 0;
    // Called on the connection directly, since fCursorOpen is not set yet and the method
    // CloseCursor would return without closing.
    fDb->CloseCursor(fCursorName);
    throw;
  }
  fCursorOpen = true;
}

void TSaDsBase::CloseCursor() {
  if (fDb == nullptr) return;
  ForgetStaleStatement();
  if (!fCursorOpen) return;
  // Cleared before the call, so the cursor counts as closed whatever the connection answers.
  fCursorOpen = false;
  fOpenRowCount = 0;
  fDb->CloseCursor(fCursorName);
}

void TSaDsBase::Redescribe() {
  if (fDb == nullptr) return;
  // Needed first: BuildLongColumns keeps an existing table, which would describe the old columns.
  FreeOutput();
  DescribeOutput();
}

int32_t TSaDsBase::Fetch(bool into_row, bool absolute, int32_t offset) {
  if (fDb == nullptr) return kSaFetchNoRow;
  ForgetStaleStatement();
  if (!fCursorOpen) return kSaFetchNoRow;
  if (!into_row) return fDb->Fetch(fCursorName, nullptr, absolute, offset);
  // Long values stay behind: GetColumn reads them in pieces when asked.
  const bool strip = fLongColumns && fLongColumns->Count > 0;
  auto set_long_data = [&](bool saved) {
    for (size_t i = 0; i < fLongColumns->Columns.size(); ++i) {
      void* data = fLongColumns->Columns[i].SavedData;
      if (data != nullptr) fOutDa->sqlvar[i].sqldata = saved ? data : nullptr;
    }
  };
  // With a null data address the fetch has nowhere to store the long value, so it is not
  // transferred.
  if (strip) set_long_data(false);
  int32_t code = kSaFetchNoRow;
  try {
    code = fDb->Fetch(fCursorName, fOutDa, absolute, offset);
  } catch (...) {
    // The addresses go back on failure too; until then only fLongColumns knows where the data
    // areas are.
    if (strip) set_long_data(true);
    throw;
  }
  if (strip) set_long_data(true);
  return code;
}

void TSaDsBase::InsertRow() {
  if (fDb == nullptr || !fCursorOpen) return;
  fRowsAffected = 0;
  try {
    fDb->CursorChange(fCursorName, 1, fOutDa, fOutDa);
    fRowsAffected = fDb->SqlCount();
    fDb->AutoCommit();
  } catch (...) {
    RollBackKeepingError();
    throw;
  }
}

void TSaDsBase::RestoreLengths() {
  if (!fLongColumns || fOutDa == nullptr) return;
  for (size_t i = 0; i < fLongColumns->Columns.size() && i < static_cast<size_t>(fOutDa->sqld); ++i) {
    const int32_t saved = fLongColumns->Columns[i].SavedLen;
    // A fixed text column of length 10 that PutColumn shortened to 3 is 10 again; columns with
    // SavedLen -1 are left alone.
    if (saved >= 0) fOutDa->sqlvar[i].sqllen = static_cast<int16_t>(saved);
  }
}
