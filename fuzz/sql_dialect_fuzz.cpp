// The SQL dialect: tokens put back together give the text unchanged,
// splitting and translating never fail on any text (a bad statement is an
// SQL error, never a throw), and a session prepares and describes any text
// (its result columns and its parameters) without running it. A text read
// as a decimal number writes back to a text of the same value.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlany/engine/database_file.h"
#include "sqlany/engine/decimal_number.h"
#include "sqlany/engine/dialect.h"
#include "sqlany/engine/session.h"

namespace {

class Names : public sqlany::NameContext {
 public:
  bool IsVariable(const std::string& n) const override { return n == "v" || n == "sync_id"; }
  std::string VariableType(const std::string&) const override { return "int"; }
  bool IsOwner(const std::string& n) const override { return n == "dorvik" || n == "sys"; }
  bool IsTable(const std::string& n) const override { return n == "t"; }
};

// One session on a database file made for this run.
sqlany::Session* TheSession() {
  static std::unique_ptr<sqlany::Session> session = [] {
    char folder[] = "/tmp/sql_dialect_fuzz.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::string file = std::string(folder) + "/fuzz.db";
    sqlany::DatabaseOptions options;
    options.hash_iterations = 1000;
    if (!sqlany::CreateDatabase(file, "dba", "pw", options).ok()) std::abort();
    sqlany::ConnectParams params;
    params.user = "dba";
    params.password = "pw";
    params.database_file = file;
    std::unique_ptr<sqlany::Session> s;
    if (!sqlany::Session::Open(params, sqlany::SessionOptions(), &s).ok()) std::abort();
    std::unique_ptr<sqlany::Statement> statement;
    sqlany::ExecResult result;
    if (!s->ExecuteImmediate("create table t (a int primary key, b varchar(10), c decimal(12,2));"
                             "create variable v int",
                             &result)
             .ok())
      std::abort();
    return s;
  }();
  return session.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  std::string joined;
  for (const sqlany::Token& t : sqlany::Tokenize(sql)) joined += t.text;
  if (joined != sql) std::abort();

  Names names;
  for (const sqlany::Command& command : sqlany::ParseBatch(sql)) {
    sqlany::TranslatedSql out;
    sqlany::Translate(command, names, &out);
  }

  std::unique_ptr<sqlany::Statement> statement;
  if (TheSession()->Prepare(sql, &statement).ok()) {
    std::vector<sqlany::Column> columns;
    TheSession()->DescribeOutput(*statement, &columns);
    std::vector<std::optional<sqlany::ColumnType>> inputs;
    TheSession()->DescribeInput(*statement, &inputs);
  }

  sqlany::DecimalNumber number;
  if (sqlany::ParseDecimal(sql, &number)) {
    const std::string text = sqlany::DecimalText(number);
    sqlany::DecimalParts a, b;
    if (!sqlany::SplitDecimal(sql, &a) || !sqlany::SplitDecimal(text, &b) ||
        sqlany::CompareDecimal(a, b) != 0)
      std::abort();
  }
  return 0;
}
