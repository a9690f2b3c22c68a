// The work compared: each side reads, updates or inserts every row of the
// benchmark table, on the same database file.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// How the bridge side reads; plain SQLite has one way.
enum class ReadKind {
  kNoScroll,         // no-scroll read-only cursor
  kNoScrollCounted,  // the same with ROW_COUNTS on: exact count at open
  kInsensitive,      // insensitive read-only cursor
};

struct ReadResult {
  int64_t rows = 0;
  int64_t open_count = 0;  // row count reported at open (bridge only)
  uint64_t checksum = 0;   // over the values read, so none is skipped
};

class Workloads {
 public:
  virtual ~Workloads() = default;
  // Reads every row of the table, every column.
  virtual ReadResult ReadAll(ReadKind kind) = 0;
  // Updates name1, amount and qty of rows 1..rows by key, in one
  // transaction; round makes each round write new values.
  virtual void UpdateAll(int64_t rows, int round) = 0;
  // Inserts rows 1..rows into the insert table, in one transaction.
  virtual void InsertAll(int64_t rows) = 0;
  // Empties the insert table (not measured).
  virtual void ClearInserts() = 0;
};

// Any failure of a workload ends the program with this message.
[[noreturn]] void Fail(const std::string& what);

}  // namespace bench
