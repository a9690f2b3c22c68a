/*
 * Runs the read and update work through the data module's datasets and turns exceptions into the
 * end of the program. The constructor connects the module and picks the dataset for updates, which
 * UpdateAll then loads with its statement and runs once per row in one transaction. Reads go
 * through OpenQuery instead and do not touch that dataset.
 */
#include "bench/components_side.h"

#include <exception>
#include <vector>

#include "bench/data_module.h"
#include "bench/plain_side.h"
#include "sadata/dBase.h"

namespace bench {
namespace {

// What a caller does with a record: reads every field as its type reads.
uint64_t Consume(const std::vector<vcl::TField*>& f) {
  uint64_t sum = static_cast<uint64_t>(f[0]->AsInteger());
  for (int i = 1; i <= 3; ++i) sum += f[i]->AsString().size();
  // The casts drop fractions, so an amount of 12.75 adds 12.
  sum += static_cast<uint64_t>(f[4]->AsDateTime());
  sum += static_cast<uint64_t>(f[5]->AsFloat());
  sum += static_cast<uint64_t>(f[6]->AsInteger());
  sum += f[7]->AsString().size();
  return sum;
}

// Runs `work`, ending the program with what it raised.
template <typename Work>
void Guard(const std::string& what, Work work) {
  try {
    work();
  } catch (const std::exception& e) {
    Fail(what + ": " + e.what());
  }
}

}  // namespace

ComponentsSide::ComponentsSide(const std::string& path, const std::string& client_folder,
                               Statements statements)
    : dm_(std::make_unique<TdmBase>()) {
  ConnectDataModule(*dm_, path, client_folder);
  // Both datasets come from the module, so the pointer is valid as long as dm_ lives. The
  // kept-prepared one gets soResetValidChars as its whole option set.
  statements_ = &dm_->saExec();
  if (statements == Statements::kKeptPrepared) {
    statements_ = &dm_->NewQuery();
    statements_->SetOptions({soResetValidChars});
  }
}

ComponentsSide::~ComponentsSide() = default;

// The kind is ignored, since OpenQuery decides how the rows are read.
ReadResult ComponentsSide::ReadAll(ReadKind) {
  ReadResult result;
  Guard("read", [&] {
    TSaDs& ds = dm_->OpenQuery(std::string("select ") + kColumns + " from " + kTable, false);
    if (ds.FieldCount() != kColumnCount) Fail("fields of the query");
    // The field pointers are fetched once and then read for each record, which keeps the lookup
    // out of the loop.
    std::vector<vcl::TField*> fields;
    for (int i = 0; i < kColumnCount; ++i) fields.push_back(&ds.Fields(i));
    result.open_count = ds.RecordCount();
    for (; !ds.Eof(); ds.Next()) {
      result.checksum += Consume(fields);
      ++result.rows;
    }
    ds.Close();
  });
  return result;
}

void ComponentsSide::UpdateAll(int64_t rows, int round) {
  Guard("update", [&] {
    TSaDs& exec = *statements_;
    exec.SetQuerySql(std::string("update ") + kTable +
                     " set name1 = :name1, amount = :amount, qty = :qty where id = :id");
    // Parameters are numbered from 0 in the order the statement names them, so a change to its
    // text must keep these indexes in step.
    TSaParam* name1 = exec.UserParam(0);
    TSaParam* amount = exec.UserParam(1);
    TSaParam* qty = exec.UserParam(2);
    TSaParam* id = exec.UserParam(3);
    dm_->saDb().StartTransaction();
    for (int64_t key = 1; key <= rows; ++key) {
      RowValues row = source_.Row(key, round);
      name1->SetValue(*row.names[0]);
      amount->SetValue(row.amount->value);
      qty->SetValue(row.qty);
      id->SetValue(static_cast<int32_t>(key));
      exec.ExecPrepared();
    }
    dm_->saDb().Commit();
  });
}

void ComponentsSide::InsertAll(int64_t) { Fail("inserts are not measured on the components"); }

// Nothing to empty, because InsertAll ends the program before it writes a row.
void ComponentsSide::ClearInserts() {}

}  // namespace bench
