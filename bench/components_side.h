// The work through the data components as the services use them: the data
// module TdmBase connected to the file over the bridge and the client
// library, reads through OpenQuery and the dataset's fields, updates
// through a statement dataset with ":name" parameters.
#pragma once

#include <memory>
#include <string>

#include "bench/bench_rows.h"
#include "bench/workloads.h"

class TdmBase;
class TSaDs;

namespace bench {

class ComponentsSide : public Workloads {
 public:
  // The statement dataset of the updates: the data module's saExec, which
  // unprepares after every statement (re-preparing it for the next), or a
  // new dataset of the data module without that option, prepared once.
  enum class Statements { kSaExec, kKeptPrepared };

  // Connects the data module to the file at path, the client library
  // loaded from client_folder (which holds it and the bridge).
  ComponentsSide(const std::string& path, const std::string& client_folder,
                 Statements statements);
  ~ComponentsSide() override;

  // Opens the data module's shared query (its own cursor type and window)
  // and reads every field of every record.
  ReadResult ReadAll(ReadKind kind) override;
  // ExecPrepared once a row, between StartTransaction and Commit.
  void UpdateAll(int64_t rows, int round) override;
  // Not a case of the components: ends the program.
  void InsertAll(int64_t rows) override;
  void ClearInserts() override;

 private:
  std::unique_ptr<TdmBase> dm_;
  TSaDs* statements_ = nullptr;  // owned by dm_
  RowSource source_;
};

}  // namespace bench
