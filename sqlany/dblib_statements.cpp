// Entry points for statements, cursors, describes, long values and
// transactions on the current connection of an SQLCA.
#include <algorithm>
#include <cstring>

#include "sqlany/client_context.h"
#include "sqlany/entry_guard.h"
#include "sqlany/sqlda_convert.h"
#include "vcl/StrConv.h"

using sqlany::Column;
using sqlany::ExecResult;
using sqlany::Statement;
using sqlany::Status;
using sqlany::Value;
using namespace sqlany::client;
namespace sqlcode = sqlany::sqlcode;

namespace {

// A null SQL text and a null descriptor are reported through this too, so the code alone does not
// tell them from an unknown statement number.
Status InvalidStatement() {
  return Status::Error(sqlcode::kInvalidStatement, "Invalid statement");
}

// Numbers run from 1 to 32767 and then start again at 1, passing over those still in c.statements:
// after 32767, with 1 and 2 in use, the result is 3. Zero must stay out of the range because
// dbpp_open reads a zero number as "no statement given".
short NewStatementNumber(Connection& c) {
  short number = c.last_statement;
  do {
    number = number >= 32767 ? 1 : static_cast<short>(number + 1);
  } while (c.statements.count(number));
  // The next search goes on from here, so a number that was just dropped is not handed out again
  // at once.
  c.last_statement = number;
  return number;
}

// Runs a statement with the input descriptor's values.
Status Run(Connection& c, const Statement& statement, const SQLDA* input, ExecResult* result) {
  // c.input is a buffer on the connection that each run or open fills anew, so its values hold
  // only until the next such call.
  Status s = ReadInput(input, &c.input);
  if (!s.ok()) return s;
  return c.session->Execute(statement, c.input, result);
}

// The first row of a result into output.
Status PutFirstRow(SQLCA* sqlca, Connection& c, const sqlany::ResultSet& result, SQLDA* output) {
  // There must be at least one row: both callers return on an empty result before they get here.
  // The shared row buffer is sized first because Read writes through a bare pointer.
  c.row.resize(static_cast<size_t>(result.rows.columns()));
  result.rows.Read(0, c.row.data());
  return PutRow(sqlca, c.row.data(), c.row.size(), output);
}

// Runs the prepared statement *stat with its parameters from input; false
// with the failure as the call's outcome.
bool RunPrepared(Call& call, short* stat, SQLDA* input, ExecResult* result) {
  // Holding the shared pointer keeps the statement alive for the whole run.
  std::shared_ptr<Statement> statement = FindStatement(call.connection(), stat);
  Status s = statement ? Run(call.connection(), *statement, input, result) : InvalidStatement();
  // On success the call is left unfinished, since the caller still has a row count and perhaps a
  // row to deliver.
  if (!s.ok()) call.Finish(s);
  return s.ok();
}

// The open cursor called name, or nullptr with -170 / -180 as the call's
// outcome.
Cursor* OpenCursor(Call& call, const char* name) {
  Cursor* cursor = FindCursor(call.connection(), name);
  if (!cursor) {
    call.Finish(CursorNotDeclared(name));
    return nullptr;
  }
  if (!cursor->open()) {
    call.Finish(CursorNotOpen(name));
    return nullptr;
  }
  return cursor;
}

// The statement's input parameters into descriptor.
void DescribeInput(Call& call, const Statement& statement, SQLDA* descriptor) {
  // An entry can be empty, which lets a parameter without a known type reach DescribeInputs.
  std::vector<std::optional<sqlany::ColumnType>> types;
  Status s = call.connection().session->DescribeInput(statement, &types);
  if (!s.ok()) return call.Finish(s);
  DescribeInputs(types, descriptor);
}

}  // namespace

extern "C" {

// The statement is registered and *stat written only after the prepare and the optional describe
// have both succeeded. On a failure the caller's number keeps its old value and the local pointer
// frees the statement.
void dbpp_prepare_describe(SQLCA* sqlca, char*, char*, short* stat, char* sql, SQLDA*,
                           SQLDA* descriptor, unsigned int, unsigned int) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    if (!stat || !sql) return call.Finish(InvalidStatement());
    Connection& c = call.connection();
    std::unique_ptr<Statement> statement;
    Status s = c.session->Prepare(sql, &statement);
    if (!s.ok()) return call.Finish(s);
    std::vector<Column> columns;
    if (descriptor) {
      s = c.session->DescribeOutput(*statement, &columns);
      if (!s.ok()) return call.Finish(s);
      DescribeColumns(columns, descriptor);
    }
    // Taken last, so a failed prepare uses up no number.
    short number = NewStatementNumber(c);
    c.statements[number] = std::move(statement);
    *stat = number;
  });
}

// The statement runs to its end before its rows are counted. With no row, or with more than one,
// the output descriptor is left untouched.
void dbpp_select(SQLCA* sqlca, char*, char*, short* stat, SQLDA* input, SQLDA* output) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    ExecResult result;
    if (!RunPrepared(call, stat, input, &result)) return;
    const auto& rows = result.result.rows;
    if (rows.empty()) return call.Finish(Status{sqlcode::kNotFound, ""});
    if (rows.size() > 1)
      return call.Finish(
          Status::Error(sqlcode::kMoreThanOneRow, "SELECT returns more than one row"));
    call.SetRowCount(1);
    call.Finish(PutFirstRow(sqlca, call.connection(), result.result, output));
  });
}

// Unlike dbpp_select, this accepts more than one row and delivers the first. The row count is the
// number of changes, and a statement that gives no result leaves output as it was.
void dbpp_execute_into(SQLCA* sqlca, char*, char*, short* stat, SQLDA* input,
                       SQLDA* output) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    ExecResult result;
    if (!RunPrepared(call, stat, input, &result)) return;
    call.SetRowCount(result.changes);
    if (output && result.has_result) {
      if (result.result.rows.empty()) return call.Finish(Status{sqlcode::kNotFound, ""});
      call.Finish(PutFirstRow(sqlca, call.connection(), result.result, output));
    }
  });
}

void dbpp_execute_imm(SQLCA* sqlca, char* sql, unsigned short) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    if (!sql) return call.Finish(InvalidStatement());
    ExecResult result;
    Status s = call.connection().session->ExecuteImmediate(sql, &result);
    // Rows that the statement may return are dropped here; only the number of changes reaches the
    // caller.
    if (s.ok()) call.SetRowCount(result.changes);
    call.Finish(s);
  });
}

// Dropping a statement also removes the cursors declared on it, open ones included. An unknown
// number returns before any cursor is touched.
void dbpp_dropstmt(SQLCA* sqlca, char*, char*, short* stat) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    Connection& c = call.connection();
    if (!stat || c.statements.erase(*stat) == 0) return call.Finish(InvalidStatement());
    // Cleared before the loop, because it could otherwise be left pointing at a cursor that the
    // loop erases.
    c.recent_cursor = nullptr;
    for (auto it = c.cursors.begin(); it != c.cursors.end();) {
      it = it->second.statement_number == *stat ? c.cursors.erase(it) : std::next(it);
    }
  });
}

// The cursor keeps the statement's number, not the statement, and dbpp_open looks it up again.
// Declaring an existing name replaces that cursor even if it is open, and its rows go with it.
void dbpp_declare(SQLCA* sqlca, char* name, char*, char*, short* stat,
                  unsigned int options) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    if (!name || !*name) return call.Finish(CursorNotDeclared(name));
    if (!FindStatement(call.connection(), stat)) return call.Finish(InvalidStatement());
    Cursor cursor;
    cursor.statement_number = *stat;
    cursor.options = options;
    // Names are stored in lower case, so "Cur1" and "CUR1" are one cursor.
    call.connection().cursors[vcl::LowerCase(name)] = std::move(cursor);
  });
}

// A nonzero *stat declares the cursor and opens it in one call. With a null or zero stat the
// cursor must have been declared before, and the options given then apply; the options argument
// here is ignored.
void dbpp_open(SQLCA* sqlca, char* name, char*, char*, short* stat, SQLDA* input, short,
               short, unsigned int options) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    Connection& c = call.connection();
    if (!name || !*name) return call.Finish(CursorNotDeclared(name));
    if (stat && *stat != 0) {
      if (!FindStatement(c, stat)) return call.Finish(InvalidStatement());
      Cursor* existing = FindCursor(c, name);
      // Tested before the entry is replaced, so a second open cannot discard the rows of a cursor
      // in use.
      if (existing && existing->open())
        return call.Finish(Status::Error(sqlcode::kCursorAlreadyOpen, "Cursor already open"));
      Cursor cursor;
      cursor.statement_number = *stat;
      cursor.options = options;
      c.cursors[vcl::LowerCase(name)] = std::move(cursor);
    }
    // Both ways meet here. If a later step fails, the cursor stays declared but closed.
    Cursor* cursor = FindCursor(c, name);
    if (!cursor) return call.Finish(CursorNotDeclared(name));
    if (cursor->open())
      return call.Finish(Status::Error(sqlcode::kCursorAlreadyOpen, "Cursor already open"));
    std::shared_ptr<Statement> statement = FindStatement(c, &cursor->statement_number);
    if (!statement) return call.Finish(InvalidStatement());
    Status s = ReadInput(input, &c.input);
    if (!s.ok()) return call.Finish(s);
    // Scrolling is the default: options of 0 give a scrolling cursor, and only the no-scroll bit
    // turns it off.
    const bool scroll = (cursor->options & SQLANY_CURSOR_NO_SCROLL) == 0;
    s = c.session->OpenCursor(*statement, c.input, scroll, &cursor->rows);
    if (!s.ok()) return call.Finish(s);
    call.SetRowCount(cursor->rows->open_count());
  });
}

void dbpp_fetch(SQLCA* sqlca, char* name, unsigned short kind, int32_t offset, SQLDA* output,
                short, unsigned short) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    Cursor* cursor = OpenCursor(call, name);
    if (!cursor) return;
    sqlany::FetchKind fetch;
    if (kind == SQLANY_FETCH_ABSOLUTE) {
      fetch = sqlany::FetchKind::kAbsolute;
    } else if (kind == SQLANY_FETCH_RELATIVE) {
      fetch = sqlany::FetchKind::kRelative;
    } else {
      // Rejected before Move, so the cursor keeps its position.
      return call.Finish(Status::Error(sqlcode::kRuntimeError, "Invalid fetch kind"));
    }
    sqlany::CursorRows& rows = *cursor->rows;
    bool on_row = false;
    Status s = rows.Move(fetch, offset, &on_row);
    if (!s.ok()) return call.Finish(s);
    // Leaving the rows is no error for Move: it succeeds with on_row false, and that becomes "not
    // found" here.
    if (!on_row) return call.Finish(Status{sqlcode::kNotFound, ""});
    call.SetRowCount(1);
    // Without a descriptor the fetch only positions the cursor, which is enough for a later
    // dbpp_get_data, dbpp_update or dbpp_delete.
    if (!output) return;
    std::vector<sqlany::ValueView>& row = call.connection().row;
    row.resize(rows.columns().size());
    rows.Current(row.data());
    call.Finish(PutRow(sqlca, row.data(), row.size(), output));
  });
}

void dbpp_close(SQLCA* sqlca, char* name) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    Cursor* cursor = OpenCursor(call, name);
    if (!cursor) return;
    // Only the rows go. The entry keeps its statement number and options, so dbpp_open can open it
    // again without a statement.
    cursor->rows.reset();
  });
}

void dbpp_describe(SQLCA* sqlca, char*, char*, short* stat, SQLDA* descriptor,
                   unsigned int kind) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    std::shared_ptr<Statement> statement = FindStatement(call.connection(), stat);
    if (!statement || !descriptor) return call.Finish(InvalidStatement());
    if (kind == SQLANY_DESCRIBE_INPUT) return DescribeInput(call, *statement, descriptor);
    std::vector<Column> columns;
    Status s = call.connection().session->DescribeOutput(*statement, &columns);
    if (!s.ok()) return call.Finish(s);
    DescribeColumns(columns, descriptor);
  });
}

void dbpp_describe_cursor(SQLCA* sqlca, char* name, SQLDA* descriptor, unsigned int kind) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    Connection& c = call.connection();
    Cursor* cursor = FindCursor(c, name);
    if (!cursor) return call.Finish(CursorNotDeclared(name));
    std::shared_ptr<Statement> statement = FindStatement(c, &cursor->statement_number);
    if (!statement || !descriptor) return call.Finish(InvalidStatement());
    if (kind == SQLANY_DESCRIBE_INPUT) return DescribeInput(call, *statement, descriptor);
    // An open cursor already knows its columns, so the session is asked only for a closed one.
    if (cursor->open()) return DescribeColumns(cursor->rows->columns(), descriptor);
    std::vector<Column> columns;
    Status s = c.session->DescribeOutput(*statement, &columns);
    if (!s.ok()) return call.Finish(s);
    DescribeColumns(columns, descriptor);
  });
}

// Reads one column of the current row in pieces without moving the cursor. Columns count from 1
// and offset from 0.
void dbpp_get_data(SQLCA* sqlca, char* name, unsigned short column, int32_t offset,
                   SQLDA* descriptor, unsigned short) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    Cursor* cursor = OpenCursor(call, name);
    if (!cursor) return;
    sqlany::CursorRows& rows = *cursor->rows;
    if (!rows.OnRow()) return call.Finish(sqlany::NoCurrentRow());
    if (column < 1 || column > rows.columns().size())
      return call.Finish(Status::Error(-159, "Invalid column number"));
    // Only the first variable is filled, so the descriptor must have room for one and have one in
    // use.
    if (!descriptor || descriptor->sqld < 1 || descriptor->sqln < 1)
      return call.Finish(InvalidStatement());
    std::vector<sqlany::ValueView>& row = call.connection().row;
    row.resize(rows.columns().size());
    rows.Current(row.data());
    const sqlany::ValueView& value = row[column - 1];
    SQLVAR* var = &descriptor->sqlvar[0];
    bool truncated = false;
    // NULL has no bytes to cut, so it is written as it is and no length is reported.
    if (value.IsNull()) return call.Finish(WriteValue(value, var, &truncated));
    // Must live as long as bytes, which may point into it when the value is a number.
    char number[40];
    std::string_view bytes = sqlany::TextOf(value, number);
    // A negative offset counts as 0 and one past the end is cut to the size, since substr would
    // throw beyond it. For 10 bytes, offset 4 gives the last 6 and offset 12 gives none.
    size_t start = offset > 0 ? std::min(static_cast<size_t>(offset), bytes.size()) : 0;
    Status s = WriteValue(sqlany::ValueView::Blob(bytes.substr(start)), var, &truncated);
    // The row count carries the length of the whole value, not of this piece, so the caller can
    // work out what is left.
    call.SetRowCount(static_cast<int64_t>(bytes.size()));
    call.Finish(s);
  });
}

void dbpp_resume(SQLCA* sqlca, char* name) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    Cursor* cursor = OpenCursor(call, name);
    if (!cursor) return;
    // An open cursor has no further result to go on to; its rows and position stay as they are.
    call.Finish(Status{sqlcode::kNotFound, ""});
  });
}

void dbpp_commit(SQLCA* sqlca, unsigned int) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    // The connection's table of cursors is not touched here, nor in dbpp_rollback.
    call.Finish(call.connection().session->Commit());
  });
}

void dbpp_rollback(SQLCA* sqlca, unsigned int) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    call.Finish(call.connection().session->Rollback());
  });
}

}  // extern "C"
