// The physical limit: the same work as a plain sqlite3 prepare / bind /
// step / column loop on the database file, values read into buffers of
// their own as a caller would.
#pragma once

#include <memory>
#include <string>

#include "bench/bench_rows.h"
#include "bench/workloads.h"

struct sqlite3;

namespace bench {

class PlainSide : public Workloads {
 public:
  explicit PlainSide(const std::string& path);
  ~PlainSide() override;

  ReadResult ReadAll(ReadKind kind) override;
  void UpdateAll(int64_t rows, int round) override;
  void InsertAll(int64_t rows) override;
  void ClearInserts() override;
  // Makes the table with `rows` rows and the empty insert table.
  void Fill(int64_t rows);
  // Bytes of data in the table: the texts' lengths, 4 bytes for each
  // integer and 8 for the amount.
  int64_t DataBytes();

 private:
  void Exec(const std::string& sql);
  void InsertInto(const char* table, int64_t rows);

  sqlite3* db_ = nullptr;
  RowSource source_;
};

// Creates the database file at path with `rows` rows in the table and an
// empty insert table.
void CreateBenchDatabase(const std::string& path, int64_t rows);

// The file's user and its login, as a connection string for path.
inline constexpr char kBenchUser[] = "dba";
inline constexpr char kBenchPassword[] = "bench-password";
std::string BenchLogin(const std::string& path);

}  // namespace bench
