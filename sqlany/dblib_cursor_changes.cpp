// Entry points that change rows through an open cursor: insert a row,
// update or delete the current one. The database does the change; the
// cursor's rows in memory follow it so later fetches see it.
#include "sqlany/client_context.h"
#include "sqlany/entry_guard.h"
#include "sqlany/sqlda_convert.h"

using sqlany::CursorTable;
using sqlany::CursorValues;
using sqlany::Status;
using sqlany::Value;
using namespace sqlany::client;
namespace sqlcode = sqlany::sqlcode;

namespace {

// The open cursor called name and the table its changes write.
Status FindTarget(Connection& c, const char* name, Cursor** cursor, CursorTable* table) {
  *cursor = FindCursor(c, name);
  if (!*cursor) return CursorNotDeclared(name);
  if (!(*cursor)->open()) return CursorNotOpen(name);
  std::shared_ptr<sqlany::Statement> statement = FindStatement(c, &(*cursor)->statement_number);
  if (!statement)
    return Status::Error(sqlcode::kInvalidStatement, "Invalid statement");
  return c.session->FindCursorTable(*statement, table);
}

// What an update or a delete through a cursor works on.
struct CurrentRowTarget {
  Cursor* cursor = nullptr;
  CursorTable table;
  std::vector<Value> current;  // as the cursor read it
};

// The target table and the current row of cursor `name`; false with the
// failure as the call's outcome.
bool FindCurrentRow(Call& call, const char* name, CurrentRowTarget* target) {
  Status s = FindTarget(call.connection(), name, &target->cursor, &target->table);
  if (s.ok()) {
    if (target->cursor->rows->OnRow()) {
      target->current = target->cursor->rows->CurrentValues();
    } else {
      s = sqlany::NoCurrentRow();
    }
  }
  if (!s.ok()) call.Finish(s);
  return s.ok();
}

// One value per cursor column from the descriptor's variables, matched by
// position: a negative indicator gives NULL; a variable without a data
// address, or a column past sqld, is left out.
Status ChangeValues(const SQLDA* da, size_t columns, CursorValues* out) {
  std::vector<Value> values;
  Status s = ReadInput(da, &values);
  if (!s.ok()) return s;
  out->assign(columns, std::nullopt);
  for (size_t i = 0; i < columns && i < values.size(); ++i) {
    const SQLVAR& var = da->sqlvar[i];
    bool null = var.sqlind && *var.sqlind < 0;
    if (null || var.sqldata) (*out)[i] = values[i];
  }
  return Status::Ok();
}

// The row as the cursor keeps it: one value per result column.
std::vector<Value> AsCursorRow(std::vector<Value> row, const Cursor& cursor) {
  row.resize(cursor.rows->columns().size());
  return row;
}

}  // namespace

extern "C" {

void dbpp_put_into(SQLCA* sqlca, char* name, SQLDA* descriptor, SQLDA* second) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    Connection& c = call.connection();
    Cursor* cursor = nullptr;
    CursorTable table;
    Status s = FindTarget(c, name, &cursor, &table);
    if (!s.ok()) return call.Finish(s);
    CursorValues values;
    s = ChangeValues(descriptor, table.columns.size(), &values);
    if (!s.ok()) return call.Finish(s);
    std::vector<Value> stored;
    s = c.session->InsertRow(table, values, &stored);
    if (!s.ok()) return call.Finish(s);
    // The new row joins the end; a cursor after the last row stays there.
    cursor->rows->Append(AsCursorRow(stored, *cursor));
    call.SetRowCount(1);
    if (second) call.Finish(PutRow(sqlca, stored, second));
  });
}

void dbpp_update(SQLCA* sqlca, char* name, SQLDA* descriptor) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    CurrentRowTarget target;
    if (!FindCurrentRow(call, name, &target)) return;
    CursorValues values;
    Status s = ChangeValues(descriptor, target.table.columns.size(), &values);
    if (!s.ok()) return call.Finish(s);
    std::vector<Value> stored;
    s = call.connection().session->UpdateRow(target.table, target.current, values, &stored);
    if (!s.ok()) return call.Finish(s);
    target.cursor->rows->ReplaceCurrent(AsCursorRow(std::move(stored), *target.cursor));
    call.SetRowCount(1);
  });
}

void dbpp_delete(SQLCA* sqlca, char* name, char*, char*) {
  GuardEntry(sqlca, [&] {
    Call call(sqlca);
    if (!call.Ready()) return;
    CurrentRowTarget target;
    if (!FindCurrentRow(call, name, &target)) return;
    Status s = call.connection().session->DeleteRow(target.table, target.current);
    if (!s.ok()) return call.Finish(s);
    // The cursor then stands on the row before (or before the first), so
    // the next relative fetch reads the row that followed the deleted one.
    target.cursor->rows->EraseCurrent();
    call.SetRowCount(1);
  });
}

}  // extern "C"
