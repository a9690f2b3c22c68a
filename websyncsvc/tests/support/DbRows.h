// The rows of a query, in the form the tests compare them.
#pragma once

#include <string>
#include <vector>

#include "sadata/SaDs.h"
#include "sadata/dBase.h"

namespace sync_test {

// The rows of `sql` on the shared query of `dm` (connected), each as its
// columns joined by "|".
inline std::vector<std::string> DbRows(TdmBase& dm, const std::string& sql) {
  std::vector<std::string> rows;
  TSaDs& ds = dm.OpenQuery(sql, false);
  for (; !ds.Eof(); ds.Next()) {
    std::string row;
    for (int i = 0; i < ds.FieldCount(); ++i) row += (i ? "|" : "") + ds.Fields(i).AsString();
    rows.push_back(row);
  }
  ds.Close();
  return rows;
}

}  // namespace sync_test
