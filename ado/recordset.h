// The records a query returned, all read when it ran: the columns as the
// database describes them (name, type code and length) and the rows in
// their order, so that the record count is exact. A recordset does not
// change once made, and may be shared by several datasets and threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sqlany/engine/column_types.h"
#include "sqlany/engine/row_store.h"
#include "sqlany/engine/value.h"

namespace ado {

class Recordset {
 public:
  Recordset(std::vector<sqlany::Column> columns, sqlany::RowStore rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}

  const std::vector<sqlany::Column>& Columns() const { return columns_; }
  int64_t RecordCount() const { return static_cast<int64_t>(rows_.size()); }
  // The value of `column` in `row` (both from 0); valid while the
  // recordset lives.
  sqlany::ValueView Value(size_t row, int column) const { return rows_.At(row, column); }

 private:
  std::vector<sqlany::Column> columns_;
  sqlany::RowStore rows_;
};

}  // namespace ado
