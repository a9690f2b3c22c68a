// Editing a table-mode dataset: pending copies of window rows, written
// with generated UPDATE, INSERT and DELETE statements, at each post or
// delete, or kept while Cached is on.
#include <cstring>

#include "sadata/SaDbBase.h"
#include "sadata/SaDs.h"
#include "sadata/SaException.h"
#include "sadata/SaLongCell.h"
#include "vcl/StrConv.h"

namespace {

// Holds changes to window rows as separate copies and turns them into statements. PendingEdit,
// PendingInsert and PendingDelete mark the window row and queue an entry; ApplyPending walks the
// queue, and CommitPending or CancelPending then takes the copies over or drops them. Without
// caching, InternalPost and InternalDelete run this whole path for a single change; with caching
// the entries stay queued. Until the commit the window row keeps its old values, because the WHERE
// clause and the test for changed columns read them. fApplyIndex names the entry being written,
// counted from 1, with 0 for none.
constexpr int32_t kChangeMarks = kSaRowEdited | kSaRowInserted | kSaRowDeleted;

using TBound = std::vector<std::pair<const TSaColumn*, uint8_t*>>;

// Whether the cells of `column` differ between the two rows.
bool CellChanged(const TSaColumn& column, const TSaRow& a, const TSaRow& b) {
  const uint8_t* x = a.Cells() + column.Offset;
  const uint8_t* y = b.Cells() + column.Offset;
  // Byte 0 of a cell holds flags, and just the null bit counts here; two NULL cells are equal
  // whatever value bytes they still hold.
  if ((x[0] & kSaCellNull) != (y[0] & kSaCellNull)) return true;
  if ((x[0] & kSaCellNull) != 0) return false;
  // Long values are compared by their content, fetched through SaLongCellBytes, and not by the
  // bytes of the cell itself.
  if (column.IsLong) return SaLongCellBytes(x) != SaLongCellBytes(y);
  return std::memcmp(x + 1, y + 1, static_cast<size_t>(column.BufSize - 1)) != 0;
}

// The active buffer must show the window's current row.
bool IsCurrentRow(const TSaRow& active, const TSaFetchWindow& window) {
  return active.Header.Position == window.BasePosition() + window.CurrentSlot();
}

}  // namespace

// ---- The pending list.

void TSaDs::BeginPending() { fPendingOpen = true; }

// Drops whatever is still queued. After a successful CommitPending the list is empty, so callers
// can end with this in either case.
void TSaDs::EndPending(bool resync) {
  CancelPending(resync);
  fPendingOpen = false;
}

void TSaDs::CancelPending(bool resync) {
  if (fPending.empty()) return;
  for (PendingEntry& entry : fPending) {
    if ((entry.Row->Header.State & kSaRowInserted) != 0) {
      // An inserted row has no stored version to fall back to, so it is marked for removal when
      // FinishPending compacts the window.
      entry.Row->Header.State = kSaRowRemove;
    } else {
      // The row's own cells were never touched by the edit, so clearing the marks is enough to
      // bring the old values back.
      entry.Row->Header.State &= ~kChangeMarks;
    }
    entry.Row->Header.Pending = nullptr;
  }
  FinishPending(resync);
}

// Makes the written changes the window's new stored state: deleted rows are marked to go, the
// others take over their copy. Later updates then compare against these values.
void TSaDs::CommitPending(bool resync) {
  for (PendingEntry& entry : fPending) {
    TSaRow& row = *entry.Row;
    if ((row.Header.State & kSaRowDeleted) != 0) {
      row.Header.State = (row.Header.State & ~kChangeMarks) | kSaRowRemove;
    } else {
      row.CopyFrom(*entry.Copy);
      row.Header.State &= ~kChangeMarks;
    }
    row.Header.Pending = nullptr;
  }
  FinishPending(resync);
}

void TSaDs::FinishPending(bool resync) {
  // Frees the copies, so both callers clear each row's Pending pointer before they come here.
  fPending.clear();
  fWindow.Compact();
  if (resync && Active() && fWindow.SlotCount() > 0) {
    CursorPosChanged();
    Resync(0);
  }
}

// The list entry owns the copy while the row just points at it. The copy lives on the heap, so the
// pointer stays good when fPending grows and moves its entries.
TSaRow* TSaDs::MakePendingCopy(TSaRow& row) {
  PendingEntry entry;
  entry.Copy = std::make_unique<TSaRow>(fLayout);
  entry.Copy->Init();
  entry.Row = &row;
  row.Header.Pending = entry.Copy.get();
  fPending.push_back(std::move(entry));
  return row.Header.Pending;
}

// Null outside a run of ApplyPending. The pointer leads into fPending and is good until that list
// changes.
TSaDs::PendingEntry* TSaDs::ApplyingEntry() {
  if (fApplyIndex < 1 || fApplyIndex > static_cast<int32_t>(fPending.size())) return nullptr;
  return &fPending[static_cast<size_t>(fApplyIndex - 1)];
}

void TSaDs::PendingEdit() {
  TSaRow* row = fWindow.CurrentRow();
  if (row == nullptr) RaiseSaError(kSaUsageError, SUpdateRecordChanged);
  // An edit does not bring a row back that is already marked deleted.
  if ((row->Header.State & kSaRowDeleted) != 0 && row->Header.Pending != nullptr) return;
  TSaRow* copy = row->Header.Pending;
  // A second edit reuses the first copy, and an inserted row stays marked as inserted, so it is
  // still written as one INSERT with the latest values.
  if (copy == nullptr) {
    copy = MakePendingCopy(*row);
    row->Header.State |= kSaRowEdited;
  }
  copy->CopyFrom(Row(ActiveBuffer()));
}

void TSaDs::PendingInsert() {
  auto row = std::make_unique<TSaRow>(fLayout);
  row->Init();
  row->Header.State = kSaRowInserted;
  // The reference stays valid after the move below, since the pointer changes hands but the row
  // object does not move.
  TSaRow& inserted = *row;
  fWindow.InsertAtCurrent(std::move(row));
  // The values go into the copy; the window row itself stays blank until the commit.
  MakePendingCopy(inserted)->CopyFrom(Row(ActiveBuffer()));
}

void TSaDs::PendingDelete() {
  TSaRow* row = fWindow.CurrentRow();
  if (row == nullptr) RaiseSaError(kSaUsageError, SDeleteRecordChanged);
  const int32_t state = row->Header.State;
  if (row->Header.Pending == nullptr) {
    // The copy stays blank, because a DELETE needs nothing but the old values in the row.
    MakePendingCopy(*row);
    row->Header.State |= kSaRowDeleted;
    return;
  }
  if ((state & kSaRowDeleted) != 0) return;
  if ((state & kSaRowInserted) != 0) {
    // Never written: it only leaves the window.
    for (auto it = fPending.begin(); it != fPending.end(); ++it) {
      if (it->Row == row) {
        // Erasing the entry frees the copy, so the row's pointer to it is cleared right after.
        fPending.erase(it);
        break;
      }
    }
    row->Header.Pending = nullptr;
    row->Header.State = (state & ~(kChangeMarks | kSaRowRemove)) | kSaRowRemove;
    fWindow.Compact();
    return;
  }
  // An edited row that is deleted loses its edits, and its mark changes from edited to deleted.
  // The WHERE clause still uses the original values in the row.
  row->Header.Pending->Init();
  row->Header.State = (state & ~kChangeMarks) | kSaRowDeleted;
}

// ---- Posting and deleting.

void TSaDs::InternalPost() {
  fRefreshAfterPost = false;
  TSaRow& active = Row(ActiveBuffer());
  // An edit belongs to the window's current row; if the window has moved on, the values would be
  // written over another row.
  if (State() == vcl::dsEdit && !IsCurrentRow(active, fWindow)) {
    RaiseSaError(kSaUsageError, SUpdateRecordChanged);
  }
  if (!fCached) BeginPending();
  try {
    if (State() == vcl::dsEdit) {
      PendingEdit();
    } else {
      PendingInsert();
    }
    if (!fCached) {
      // A result of 0 means a handler stopped the run. The entry then stays queued, and EndPending
      // drops it and restores the row.
      if (ApplyPending() == 1) CommitPending(false);
      fRefreshAfterPost = FetchMode() == fmKeyed;
    }
  } catch (...) {
    // Puts the window back as it was before the post. With caching on, the queue is left alone,
    // since it may hold earlier changes.
    if (!fCached) EndPending(false);
    throw;
  }
  if (!fCached) EndPending(false);
}

// Loads the chunk beyond the current row when that row lies at an edge of the window, so that a
// delete leaves a row next to it. fForceGrow is set just for these loads and cleared on failure
// too.
void TSaDs::LoadNeighbours() {
  fForceGrow = true;
  try {
    if (fWindow.CurrentSlot() == 0 && fWindow.CurrentRow() != nullptr) {
      fWindow.PriorChunk();
    } else if (fWindow.CurrentSlot() == fWindow.SlotCount() - 1 && fWindow.CurrentRow() != nullptr) {
      fWindow.NextChunk();
    }
  } catch (...) {
    fForceGrow = false;
    throw;
  }
  fForceGrow = false;
}

void TSaDs::InternalDelete() {
  if (ActiveBuffer() == nullptr) return;
  LoadNeighbours();
  if (!IsCurrentRow(Row(ActiveBuffer()), fWindow)) RaiseSaError(kSaUsageError, SDeleteRecordChanged);
  if (!fCached) BeginPending();
  try {
    PendingDelete();
    if (!fCached) {
      // After the row goes the window still holds the rows around it.
      while (fWindow.SlotCount() < 3 && fWindow.NextChunk() == 0) {
      }
      if (ApplyPending() == 1) CommitPending(false);
    }
  } catch (...) {
    if (!fCached) EndPending(false);
    throw;
  }
  if (!fCached) EndPending(false);
}

void TSaDs::DoAfterPost() {
  if (fRefreshAfterPost) {
    // Cleared before Refresh, so a refresh that raises is not repeated after a later post.
    // EndPending has already emptied the list, as InternalRefresh refuses to run with pending
    // changes.
    fRefreshAfterPost = false;
    Refresh();
  }
  vcl::TDataSet::DoAfterPost();
}

void TSaDs::SetCached(bool value) {
  if (value == fCached) return;
  if (value) {
    BeginPending();
  } else {
    // Turning caching off discards changes that were not applied.
    EndPending(true);
  }
  fCached = value;
}

// ---- Writing the changes.

int32_t TSaDs::ApplyPending() {
  if (fPending.empty()) return 0;
  if (fSaDb == nullptr) RaiseSaError(kSaUsageError, SNotConnected);
  if (!fUpdateDs) fUpdateDs = std::make_unique<TSaDs>();
  fUpdateDs->SetSaDb(fSaDb);
  TSaDbBase& db = fSaDb->DbBase();
  // One transaction for the whole list, so a failing change leaves none of
  // the others written; inside the program's own transaction that one
  // decides.
  const bool own = !db.UsesSaTransactions() && !db.InExplicitTransaction();
  int32_t result = 1;
  try {
    if (own) db.StartTransaction();
    for (size_t i = 0; i < fPending.size(); ++i) {
      // Set before the event, so that a handler can call ApplyImmediate itself for this entry.
      fApplyIndex = static_cast<int32_t>(i + 1);
      const int32_t state = fPending[i].Row->Header.State;
      // Inserted is tested first: such a row is new to the table whatever other marks it has.
      const vcl::TUpdateKind kind = (state & kSaRowInserted) != 0   ? vcl::ukInsert
                                    : (state & kSaRowDeleted) != 0 ? vcl::ukDelete
                                                                    : vcl::ukModify;
      int32_t action = kSaUpdateApply;
      if (OnUpdateRecord) OnUpdateRecord(*this, *fUpdateDs, kind, action);
      // A handler that wrote the change itself, or wants it skipped, sets another action to keep
      // this from running.
      if (action == kSaUpdateApply) ApplyImmediate();
      if (action == kSaUpdateStop) {
        result = 0;
        break;
      }
    }
    if (own) {
      db.Commit();
    } else {
      db.AutoCommit();
    }
    fApplyIndex = 0;
  } catch (...) {
    fApplyIndex = 0;
    try {
      if (own) {
        db.Rollback();
      } else {
        db.AutoRollback();
      }
    } catch (...) {
      // The first failure is the one to report.
    }
    // The error goes on to the caller, with the queue still in place for it to cancel.
    throw;
  }
  return result;
}

void TSaDs::RunApplyStatement(const std::string& sql, const TBound& bound) {
  fUpdateDs->SetQuerySql(sql);
  fUpdateDs->UserParam(0);  // parses the placeholders
  // Parameters are bound by position: a column name that does not read as
  // one placeholder would shift every value after it.
  if (fUpdateDs->Params().UserCount() != static_cast<int>(bound.size())) {
    RaiseSaError(kSaUsageError, 0, "Column names do not give one parameter each in: " + sql);
  }
  for (size_t i = 0; i < bound.size(); ++i) {
    TSaParam* param = fUpdateDs->UserParam(static_cast<int>(i));
    // Ties the parameter to the cell in the row rather than to a Variant, so the cell has to live
    // until ExecPrepared returns.
    if (param != nullptr) param->BindToRow(bound[i].first, bound[i].second);
  }
  fUpdateDs->ExecPrepared();
}

void TSaDs::ApplyImmediate() {
  PendingEntry* entry = ApplyingEntry();
  // Needs an entry under way, so it works just while ApplyPending runs. A query dataset must also
  // name the table to update, as there is no fTblNames to rely on.
  if ((fDsType == dsQuery && vcl::Trim(fTblUpdNames).empty()) || entry == nullptr || !fUpdateDs) {
    RaiseSaError(kSaUsageError, SCallNotAllowed, {"TSaDs.ApplyImmediate"});
  }
  TSaRow& copy = *entry->Copy;
  TSaRow& row = *entry->Row;
  const std::string table = UpdateTableName();
  TBound bound;
  const int32_t state = row.Header.State;

  if ((state & kSaRowDeleted) != 0) {
    const std::string sql = "DELETE FROM " + table + " WHERE " + KeyCondition(row, bound);
    RunApplyStatement(sql, bound);
    // No row hit means the stored values no longer match the ones read, so somebody else changed
    // or deleted the row. Several hits raise as well, and ApplyPending then rolls back.
    if (fUpdateDs->RowsAffected() == 0) RaiseSaError(kSaUsageError, SDeleteRecordChanged);
    if (fUpdateDs->RowsAffected() > 1) RaiseSaError(kSaUsageError, SDeleteMultipleRows);
    return;
  }

  if ((state & kSaRowInserted) != 0) {
    if (fOptions.Contains(soInsertInToCursor)) {
      const TSaTranslator translator = Translator();
      for (const TSaColumn& column : fColumns) {
        fCore->PutColumn(true, column.Index, translator, nullptr, copy.Cells() + column.Offset, true);
      }
      fCore->InsertRow();
      fCore->RestoreLengths();
      for (const TSaColumn& column : fColumns) {
        // Reads the columns back into the copy after the insert, so the commit puts what the
        // cursor now holds into the window row.
        fCore->GetColumn(true, false, column.Index, true, copy.Cells() + column.Offset, nullptr,
                         translator);
      }
      return;
    }
    std::string names;
    std::string values;
    for (const TSaColumn& column : fColumns) {
      if (column.NoUpdate) continue;
      if (!names.empty()) {
        names += ", ";
        values += ", ";
      }
      names += column.Name;
      // The U_ prefix keeps new values apart from the W_ names in KeyCondition, as a column may
      // occur in both parts of an UPDATE.
      values += ":U_" + column.Name;
      bound.emplace_back(&column, copy.Cells() + column.Offset);
    }
    RunApplyStatement("INSERT INTO " + table + " ( " + names + " ) VALUES ( " + values + " )", bound);
    return;
  }

  std::string changes;
  for (const TSaColumn& column : fColumns) {
    // Just the changed columns are written, so changes others made to the remaining columns are
    // not overwritten.
    if (column.NoUpdate || !CellChanged(column, copy, row)) continue;
    if (!changes.empty()) changes += ", ";
    changes += column.Name + " = :U_" + column.Name;
    bound.emplace_back(&column, copy.Cells() + column.Offset);
  }
  // An edit that changed nothing sends no statement and counts as applied.
  if (changes.empty()) return;
  // The new values are already in bound, and KeyCondition appends the old ones behind them, in the
  // order of the placeholders: SET qty = :U_qty WHERE id = :W_id binds qty, then id.
  const std::string sql = "UPDATE " + table + " SET " + changes + " WHERE " + KeyCondition(row, bound);
  RunApplyStatement(sql, bound);
  if (fUpdateDs->RowsAffected() == 0) RaiseSaError(kSaUsageError, SUpdateRecordChanged);
  if (fUpdateDs->RowsAffected() > 1) RaiseSaError(kSaUsageError, SUpdateMultipleRows);
}
