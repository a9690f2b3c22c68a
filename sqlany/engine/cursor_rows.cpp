/*
 * Steps a cursor through rows that come either live from an SQLite statement (stream_) or from
 * stored_. Advance takes the next row from whichever holds it, and Detach switches from the first
 * to the second by copying the current row and all that follow. From then on first_stored_ ties
 * positions to stored rows. The methods that change rows call Detach first, because only stored
 * rows can be edited.
 */
#include "sqlany/engine/cursor_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "sqlany/engine/session.h"
#include "sqlany/engine/sqlite_values.h"

namespace sqlany {
namespace {

Status Restricted() {
  return Status::Error(sqlcode::kCursorRestricted,
                       "Cursor is restricted to FETCH NEXT operations");
}

}  // namespace

CursorRows::~CursorRows() { EndStream(); }

// Does nothing when no statement is held, so the destructor can call it after Advance or Detach
// already has.
void CursorRows::EndStream() {
  if (!stream_.held()) return;
  stream_.Release();
  pending_ = false;
  session_->RemoveStream(this);
}

void CursorRows::Detach() {
  if (!stream_.held()) return;
  sqlite3_stmt* st = stream_.statement();
  stored_ = session_->CursorStore(static_cast<int>(columns_.size()));
  // A statement standing on row 3 makes row 3 the first stored one. While pending, position_ is
  // still 0 although the statement stands on row 1.
  first_stored_ = pending_ ? 1 : position_;
  stored_.AppendFrom(st);  // the current row, or the first while pending
  failure_ = session_->ReadRest(st, &stored_);
  EndStream();
}

Status CursorRows::Advance(bool* on_row) {
  *on_row = false;
  if (stream_.held()) {
    if (pending_) {
      pending_ = false;
      position_ = 1;
      *on_row = true;
      return Status::Ok();
    }
    int rc = session_->StepStream(stream_.statement());
    if (rc == SQLITE_ROW) {
      ++position_;
      *on_row = true;
      return Status::Ok();
    }
    Status s = rc == SQLITE_DONE ? Status::Ok() : session_->SqliteError(rc);
    EndStream();
    if (s.ok()) {  // after the last row, where rows added through the cursor go
      ++position_;
      // After 4 rows, position_, first_stored_ and StoredEnd() are all 5, so OnRow() is false.
      stored_.Clear();
      first_stored_ = position_;
    }
    return s;
  }
  if (position_ + 1 >= first_stored_ && position_ + 1 < StoredEnd()) {
    ++position_;
    *on_row = true;
    return Status::Ok();
  }
  // Reached once the stored rows are used up. The exchange gives the error a single time; the next
  // call goes on to the end position.
  if (!failure_.ok()) return std::exchange(failure_, Status::Ok());
  position_ = std::max(position_, StoredEnd());
  return Status::Ok();
}

Status CursorRows::Move(FetchKind kind, int64_t offset, bool* on_row) {
  *on_row = false;
  if (scroll_) {
    long n = static_cast<long>(stored_.size());
    long target = 0;
    if (kind == FetchKind::kAbsolute) {
      // With 5 rows, 9 gives 6, -1 gives 5 and -9 gives 0.
      target = offset > 0 ? std::min<long>(offset, n + 1)
               : offset < 0 ? std::max<long>(n + 1 + offset, 0)
                            : 0;
    } else {
      target = std::clamp<long>(position_ + offset, 0, n + 1);
    }
    position_ = target;
    *on_row = OnRow();
    return Status::Ok();
  }
  if (offset < 0) return Restricted();
  long target = kind == FetchKind::kRelative ? position_ + static_cast<long>(offset)
                                             : static_cast<long>(offset);
  if (target < position_) return Restricted();
  // A target past the end stops at the first Advance that finds no row.
  while (position_ < target) {
    bool row = false;
    Status s = Advance(&row);
    if (!s.ok() || !row) return s;
  }
  *on_row = OnRow();
  return Status::Ok();
}

bool CursorRows::OnRow() const {
  if (stream_.held()) return position_ >= 1 && !pending_;
  return position_ >= first_stored_ && position_ < StoredEnd();
}

void CursorRows::Current(ValueView* out) const {
  if (stream_.held()) {
    sqlite3_stmt* st = stream_.statement();
    for (size_t i = 0; i < columns_.size(); ++i) out[i] = ColumnView(st, static_cast<int>(i));
    return;
  }
  stored_.Read(static_cast<size_t>(position_ - first_stored_), out);
}

std::vector<Value> CursorRows::CurrentValues() const {
  std::vector<ValueView> views(columns_.size());
  Current(views.data());
  std::vector<Value> row;
  row.reserve(views.size());
  for (const ValueView& v : views) row.push_back(v.ToValue());
  return row;
}

void CursorRows::ReplaceCurrent(const std::vector<Value>& row) {
  Detach();
  stored_.Replace(static_cast<size_t>(position_ - first_stored_), row);
}

void CursorRows::EraseCurrent() {
  Detach();
  stored_.Erase(static_cast<size_t>(position_ - first_stored_));
  --position_;
}

void CursorRows::Append(const std::vector<Value>& row) {
  Detach();
  // Tested before the row goes in: afterwards StoredEnd() has grown and the cursor would stand on
  // the new row.
  if (position_ >= StoredEnd()) ++position_;
  stored_.Append(row);
}

}  // namespace sqlany
