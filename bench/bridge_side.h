// The work through the bridge library over the client library, called the
// way the data components call it: prepared statements, declared cursors,
// descriptors from describe, rows fetched one at a time.
#pragma once

#include <string>

#include "bench/bench_rows.h"
#include "bench/workloads.h"
#include "sabridge/sabridge.h"

namespace bench {

class BridgeSide : public Workloads {
 public:
  // Loads the client library from client_folder (once per process) and
  // connects to the file at path.
  BridgeSide(const std::string& path, const std::string& client_folder);
  ~BridgeSide() override;

  ReadResult ReadAll(ReadKind kind) override;
  void UpdateAll(int64_t rows, int round) override;
  void InsertAll(int64_t rows) override;
  void ClearInserts() override;

 private:
  void Check(int32_t rc, const std::string& what);
  void Exec(const std::string& sql);
  // Prepares sql and gives it a filled input descriptor whose variables
  // take the given types and lengths.
  SQLDA* PrepareInput(const std::string& sql, const int16_t (*types)[2], int count,
                      int16_t* number);
  void Release(SQLDA* input, int16_t number);

  sa_connection* c_ = nullptr;
  RowSource source_;
};

}  // namespace bench
