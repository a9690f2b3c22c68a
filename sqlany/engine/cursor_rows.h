// The rows of an open cursor and its position among them: position 0 is
// before the first row, rows are 1..n, n + 1 is after the last.
//
// A scroll cursor (dynamic or insensitive) reads all its rows when it
// opens and keeps them, packed (RowStore), so it can move anywhere and
// knows its exact row count; it shows them as they were then, whatever
// changes in the table meanwhile. Beyond the session's memory limit for
// cursors its rows wait in a temporary file, so a cursor over a table of
// any size holds about that limit.
//
// A no-scroll cursor over one read-only query reads its rows from SQLite as
// it is fetched, holding only the current one, so a forward read takes the
// same memory whatever the number of rows. It sees the rows as they were
// when it opened: until it is closed its statement holds the snapshot that
// SQLite took at the open, and before the session runs anything else the
// rows not yet fetched are read into memory (Detach), so that neither a
// change of the session's own nor the session's later statements see a
// half-read cursor. Its row count after the open is exact only when the
// session's option ROW_COUNTS is on (the rows are counted first); otherwise
// it is 0 for a cursor without rows and -1, an estimate, for one with rows.
// It only moves forward.
//
// Other no-scroll cursors (a batch, a query that writes, result columns
// whose types only the values tell) read all their rows at the open, and
// also only move forward.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sqlany/engine/column_types.h"
#include "sqlany/engine/prepared_command.h"
#include "sqlany/engine/row_store.h"
#include "sqlany/engine/status.h"

namespace sqlany {

class Session;

enum class FetchKind { kAbsolute, kRelative };

class CursorRows {
 public:
  ~CursorRows();
  CursorRows(const CursorRows&) = delete;
  CursorRows& operator=(const CursorRows&) = delete;

  const std::vector<Column>& columns() const { return columns_; }
  bool scroll() const { return scroll_; }
  // What a cursor reports after the open: the exact number of rows, or
  // below 0 an estimate (see above).
  int64_t open_count() const { return open_count_; }
  long position() const { return position_; }

  // Moves as a fetch does (absolute 1 is the first row, -1 the last, 0
  // before the first; relative 1 the next row, 0 the current one again)
  // and tells whether the cursor now stands on a row. A no-scroll cursor
  // refuses every move back (-668) and an absolute move from the end; a
  // statement that fails while the rows are read gives its error.
  Status Move(FetchKind kind, int64_t offset, bool* on_row);
  bool OnRow() const;
  // The current row: columns().size() views, valid until the cursor moves
  // or changes. Only while OnRow().
  void Current(ValueView* out) const;
  std::vector<Value> CurrentValues() const;

  // Changes through the cursor, after the session made them in the table
  // (which read a no-scroll cursor's rows into memory first): the current
  // row replaced, the current row removed (the cursor then stands on the
  // row before, so the next relative fetch reads the row that followed),
  // a row added at the end (a cursor after the last row stays there).
  void ReplaceCurrent(const std::vector<Value>& row);
  void EraseCurrent();
  void Append(const std::vector<Value>& row);

  // How many rows the cursor holds (in memory or in its file), and the
  // bytes it holds in memory; for tests.
  size_t rows_held() const { return stored_.size(); }
  size_t memory_used() const { return stored_.MemoryUsed(); }

 private:
  friend class Session;
  CursorRows(Session* session, bool scroll) : session_(session), scroll_(scroll) {}

  // Reads every row not yet fetched into stored_ and lets go of the
  // statement. A step that fails is kept and given when the fetches reach
  // the row where it failed.
  void Detach();
  // Lets go of the statement: the cursor reads no more rows from SQLite.
  void EndStream();
  // One row further on a no-scroll cursor.
  Status Advance(bool* on_row);
  long StoredEnd() const { return first_stored_ + static_cast<long>(stored_.size()); }

  Session* session_;
  bool scroll_;
  std::vector<Column> columns_;
  int64_t open_count_ = 0;
  long position_ = 0;
  // Rows in memory: row first_stored_ + i is stored_ row i. A scroll cursor
  // holds them all; a no-scroll one the rows from where it was detached.
  RowStore stored_;
  long first_stored_ = 1;
  // While the rows come from SQLite: the statement, which stands on row
  // position_, or on row 1 while pending_ (stepped at the open, not yet
  // fetched).
  CommandLease stream_;
  bool pending_ = false;
  Status failure_;  // of a read in Detach
};

}  // namespace sqlany
