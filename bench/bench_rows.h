// The table the benchmark works on and the values of its rows, the same for
// the bridge and for plain SQLite: an integer key, three varchar(40), a
// timestamp, a numeric(10,2), an integer and a varchar(200), about 190
// bytes of data a row. Texts come from small pools, so that making a row
// costs next to nothing beside the work measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sqlany/sqlca.h"

namespace bench {

// Columns in the order every statement of the benchmark names them.
inline constexpr char kColumns[] = "id, name1, name2, name3, stamp, amount, qty, note";
inline constexpr int kColumnCount = 8;
// The table that reads and updates use, and the one that inserts fill.
inline constexpr char kTable[] = "bench";
inline constexpr char kInsertTable[] = "bench_ins";

// CREATE TABLE text for `name`.
std::string TableDdl(const std::string& name);

// One decimal(10,2) value: as a double and packed (6 bytes, as the client
// library's type 484 holds it).
struct Amount {
  double value = 0;
  unsigned char packed[6] = {};
};

struct RowValues {
  int64_t id = 0;
  const std::string* names[3] = {};
  const std::string* stamp_text = nullptr;  // "YYYY-MM-DD HH:MM:SS.000"
  const SQLANY_DATETIME* stamp = nullptr;
  const Amount* amount = nullptr;
  int32_t qty = 0;
  const std::string* note = nullptr;
};

class RowSource {
 public:
  RowSource();
  // Row `id` as inserted; round > 0 gives the values an update of that
  // round writes into name1, amount and qty.
  RowValues Row(int64_t id, int round = 0) const;

 private:
  static constexpr size_t kPool = 1024;
  std::vector<std::string> names_, stamp_texts_, notes_;
  std::vector<SQLANY_DATETIME> stamps_;
  std::vector<Amount> amounts_;
};

}  // namespace bench
