// The table mode's properties and generated statement texts.
#include <utility>

#include "sadata/SaDs.h"
#include "sadata/SaException.h"
#include "vcl/StrConv.h"

// Turns the table properties into SELECT texts and row conditions. RebuildOrder merges the order
// and key lists into fOrder and links its items to result columns; BuildSelectSql takes the sort
// from it, AddKeyRange the conditions for starting at a given row, and KeyCondition the key
// columns that pick out one row for an update. All of them depend on fOrder matching the current
// properties and columns. A reversed SELECT flips both the sort and the filter text, which lets
// the same key range be read backward.
void TSaDs::RebuildOrder() {
  fOrder.Clear();
  fOrder.Parse(fTblOrder, false);
  fOrder.Parse(fTblKeys, true);
  for (const TSaColumn& column : fColumns) fOrder.SetColumnIndex(column.Name, column.Index);
}

void TSaDs::SetTblOrder(const std::string& value) {
  const std::string trimmed = vcl::Trim(value);
  if (trimmed == fTblOrder) return;
  fTblOrder = trimmed;
  RebuildOrder();
  if (Active()) Refresh();
}

void TSaDs::SetTblNullSubs(const std::string& value) {
  const std::string trimmed = vcl::Trim(value);
  if (trimmed == fTblNullSubs) return;
  // The substitutes are part of the sort and the filter texts, so an open cursor would no longer
  // fit them. The dataset stays closed afterwards.
  Close();
  fTblNullSubs = trimmed;
  if (!fNullSubs) fNullSubs = std::make_unique<TSaNullSubs>();
  fNullSubs->Parse(fTblNullSubs);
}

void TSaDs::SetTblNoUpdFields(const std::string& value) {
  const std::string trimmed = vcl::Trim(value);
  if (trimmed == fTblNoUpdFields) return;
  fTblNoUpdFields = trimmed;
  // Columns left out of generated statements cannot go through the cursor
  // either: the cursor insert writes every column.
  if (fTblNoUpdFields.empty()) {
    fOptions.Include(soInsertInToCursor);
  } else {
    fOptions.Exclude(soInsertInToCursor);
  }
  if (Active()) MarkNoUpdateColumns();
}

void TSaDs::MarkNoUpdateColumns() {
  std::vector<std::string> names;
  size_t start = 0;
  // With <= an empty list still runs once and yields one empty name, which the loop below ignores,
  // as it does the gap in "a,,b".
  while (start <= fTblNoUpdFields.size()) {
    size_t comma = fTblNoUpdFields.find(',', start);
    if (comma == std::string::npos) comma = fTblNoUpdFields.size();
    names.push_back(vcl::Trim(std::string_view(fTblNoUpdFields).substr(start, comma - start)));
    start = comma + 1;
  }
  for (TSaColumn& column : fColumns) {
    column.NoUpdate = false;
    for (const std::string& name : names) {
      if (!name.empty() && vcl::SameText(name, column.Name)) column.NoUpdate = true;
    }
  }
}

std::string TSaDs::UpdateTableName() const {
  return vcl::Trim(fTblUpdNames).empty() ? fTblNames : fTblUpdNames;
}

std::string TSaDs::BuildSelectSql(bool reversed, const TSaFlt* filter) const {
  if (fDsType == dsQuery) return GetSqlText();
  std::string sql = "SELECT ";
  sql += vcl::Trim(fTblFields).empty() ? std::string("* ") : fTblFields;
  sql += vcl::Trim(fTblNames).empty() ? std::string(" FROM DUMMY") : " FROM " + fTblNames;

  std::string condition;
  // The brackets keep an OR in the program's own condition from mixing with the filter that is
  // joined on by "and".
  if (!vcl::Trim(fTblWhere).empty()) condition = " ( " + vcl::Trim(fTblWhere) + " ) ";
  const std::string filter_text =
      filter != nullptr ? filter->GetText(fOrder, fNullSubs.get(), reversed) : std::string();
  if (!filter_text.empty()) {
    condition += condition.empty() ? " ( " + filter_text + " ) " : " and ( " + filter_text + " ) ";
  }
  if (!condition.empty()) sql += " WHERE " + condition;

  std::string order;
  for (int i = 0; i < fOrder.Count(); ++i) {
    const TSaOrderItem& item = *fOrder.Items(i);
    const std::string substitute = fOrder.ExprAt(i, fNullSubs.get());
    if (!order.empty()) order += ", ";
    // The filter text is built from the same fOrder and substitutes, so rows with NULL sort and
    // compare by the same value.
    order += substitute.empty() ? item.Name : "ISNULL( " + item.Name + ", " + substitute + " )";
    const bool descending = (item.Flags & TSaOrderItem::kDescending) != 0;
    // Reversing flips each item on its own: "a, b DESC" becomes "a DESC, b".
    if (descending != reversed) order += " DESC";
  }
  if (!order.empty()) sql += " ORDER BY " + order;
  return sql;
}

// Adds the condition "after this row in the sort order", or "at or after" when not strict. For the
// order a, b, c and a row 1, 2, 3 it is: a after 1, or a = 1 and b after 2, or a = 1 and b = 2 and
// c at or after 3. The caller gets the top node and can remove the range with it.
TSaFltItem* TSaDs::AddKeyRange(TSaRow& row, TSaFlt& filter, bool strict) {
  TSaFltItem* top = filter.AddItem(nullptr, kSaFltAnd, vcl::Variant(), "");
  // One order column gives n = 0 and needs no OR node. Without any, n is -1, the loop does not run
  // and the node stays empty.
  const int n = fOrder.Count() - 1;
  TSaFltItem* terms = n > 0 ? filter.AddItem(top, kSaFltOr, vcl::Variant(), "") : top;
  auto column_of = [this](int index) -> const TSaColumn& {
    const int32_t column = fOrder.Items(index)->ColumnIndex;
    if (column < 0 || column >= static_cast<int32_t>(fColumns.size())) {
      RaiseSaError(kSaUsageError, 0, "Order column " + fOrder.Items(index)->Name + " is not in the result");
    }
    return fColumns[static_cast<size_t>(column)];
  };
  // Added last first: the node lists them from term n down to term 0.
  for (int i = 0; i <= n; ++i) {
    TSaFltItem* term = i > 0 ? filter.AddItem(terms, kSaFltAnd, vcl::Variant(), "") : terms;
    const TSaColumn& last = column_of(i);
    // Equality is allowed in the last term alone; in an earlier one it would let in rows that sort
    // before this one.
    filter.AddCellItem(term, i == n && !strict ? kSaFltAtOrAfter : kSaFltAfter, &last,
                       row.Cells() + last.Offset);
    for (int k = i - 1; k >= 0; --k) {
      const TSaColumn& equal = column_of(k);
      filter.AddCellItem(term, kSaFltKeyEqual, &equal, row.Cells() + equal.Offset);
    }
  }
  return top;
}

// Builds the WHERE text for one row from its stored values and appends the cells to bind. It uses
// the key columns of a table dataset, or all the columns when no keys are set.
std::string TSaDs::KeyCondition(TSaRow& row,
                                std::vector<std::pair<const TSaColumn*, uint8_t*>>& bound) const {
  std::vector<const TSaColumn*> columns;
  if (fDsType == dsTable && !fTblKeys.empty() && fOrder.Count() > 0) {
    for (int i = 0; i < fOrder.Count(); ++i) {
      const TSaOrderItem& item = *fOrder.Items(i);
      // fOrder also holds plain sort columns, which say nothing about the row's identity.
      if ((item.Flags & TSaOrderItem::kKey) == 0) continue;
      if (item.ColumnIndex < 0 || item.ColumnIndex >= static_cast<int32_t>(fColumns.size())) {
        // Without it the statement could reach other rows.
        RaiseSaError(kSaUsageError, 0, "Key column " + item.Name + " is not in the result");
      }
      columns.push_back(&fColumns[static_cast<size_t>(item.ColumnIndex)]);
    }
  } else {
    for (const TSaColumn& column : fColumns) columns.push_back(&column);
  }
  std::string text;
  for (const TSaColumn* column : columns) {
    // Columns kept out of generated statements are left out of the comparison too.
    if (column->NoUpdate) continue;
    if (!text.empty()) text += " and ";
    uint8_t* cell = row.Cells() + column->Offset;
    if ((cell[0] & kSaCellNull) != 0) {
      // In SQL "= NULL" is never true, so a NULL cell needs its own form. It has no placeholder
      // and adds nothing to bound, which keeps the count that RunApplyStatement checks.
      text += column->Name + " IS NULL";
    } else {
      text += column->Name + " = :W_" + column->Name;
      bound.emplace_back(column, cell);
    }
  }
  return text;
}
