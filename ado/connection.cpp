/*
 * Runs SQL through one engine session and keeps the transaction state around it. Open parses the
 * stored string and holds the session until Close; Execute and OpenRecordset both go through Run,
 * which converts the parameters, prepares, executes and then settles the transaction.
 * in_transaction_ decides that last step: while it is false, Run commits or rolls back by itself;
 * while it is true, that is left to CommitTrans, RollbackTrans or Close.
 */
#include "ado/connection.h"

#include "ado/connection_string.h"
#include "ado/provider_error.h"
#include "sqlany/engine/session.h"

namespace ado {

namespace {

sqlany::Value ToValue(const vcl::Variant& v, size_t index) {
  using namespace vcl;
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return sqlany::Value::Null();
    case varBoolean:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return sqlany::Value::Integer(v.AsInt64());
    case varSingle:
    case varDouble:
      return sqlany::Value::Real(v.AsFloat());
    case varString:
      return sqlany::Value::Text(v.AsString());
    default:
      // A kind outside the list is refused, not bound as text. Indexes count from 0 and the
      // message from 1, so index 2 is reported as "Parameter 3".
      RaiseProviderError(kCannotConvert, "Parameter " + std::to_string(index + 1) +
                                             " is of a kind the provider cannot bind");
  }
}

}  // namespace

struct Connection::Outcome {
  sqlany::ExecResult result;
};

// Constructor and destructor are defined here because the header only forward-declares the class
// session_ points to; destroying it needs the full type from session.h.
Connection::Connection() = default;

Connection::~Connection() { Close(); }

void Connection::SetConnectionString(std::string text) {
  if (Connected())
    RaiseProviderError(kObjectOpen, "The connection string cannot change while the connection is open");
  connection_string_ = std::move(text);
}

void Connection::Open() {
  if (Connected()) RaiseProviderError(kObjectOpen, "The connection is open already");
  const sqlany::ConnectParams params = ParseConnectionString(connection_string_);
  std::unique_ptr<sqlany::Session> session;
  const sqlany::Status s = sqlany::Session::Open(params, sqlany::SessionOptions(), &session);
  if (!s.ok()) RaiseEngineError(s, plat::E_FAIL);
  // Reached only after a successful open, so a failed Open leaves the connection disconnected.
  session_ = std::move(session);
  in_transaction_ = false;
}

void Connection::Close() {
  if (!session_) return;
  session_->Rollback();  // a failure changes nothing: closing rolls back too
  session_.reset();
  in_transaction_ = false;
}

void Connection::CheckConnected() const {
  if (!Connected()) RaiseProviderError(kObjectClosed, "The connection is closed");
}

int Connection::BeginTrans() {
  CheckConnected();
  if (in_transaction_) RaiseProviderError(kNestedTransaction, "A transaction is open already: transactions do not nest");
  // The engine begins its transaction at the first write; what ran before
  // is committed, so the transaction holds only what follows.
  const sqlany::Status s = session_->Commit();
  if (!s.ok()) RaiseEngineError(s, kErrorsInCommand);
  in_transaction_ = true;
  return 1;
}

void Connection::CommitTrans() {
  CheckConnected();
  if (!in_transaction_) RaiseProviderError(kNoTransaction, "No transaction is open");
  const sqlany::Status s = session_->Commit();
  if (!s.ok()) RaiseEngineError(s, kErrorsInCommand);
  // Cleared only on success: after a failed commit the transaction still counts as open, and
  // RollbackTrans can be called.
  in_transaction_ = false;
}

void Connection::RollbackTrans() {
  CheckConnected();
  if (!in_transaction_) RaiseProviderError(kNoTransaction, "No transaction is open");
  // Cleared before the rollback, unlike in CommitTrans, so even a failed rollback ends the
  // transaction for this object.
  in_transaction_ = false;
  const sqlany::Status s = session_->Rollback();
  if (!s.ok()) RaiseEngineError(s, kErrorsInCommand);
}

Connection::Outcome Connection::Run(std::string_view sql, const Parameters& parameters) {
  CheckConnected();
  std::vector<sqlany::Value> values;
  for (size_t i = 0; i < parameters.size(); ++i) values.push_back(ToValue(parameters[i], i));
  Outcome outcome;
  std::unique_ptr<sqlany::Statement> statement;
  sqlany::Status s = session_->Prepare(sql, &statement);
  // Checked before anything executes: two "?" with one value raise "The command has 2 parameters,
  // 1 given".
  if (s.ok() && statement->input_count() != static_cast<int>(values.size())) {
    RaiseProviderError(kCannotConvert, "The command has " + std::to_string(statement->input_count()) +
                                           " parameters, " + std::to_string(values.size()) + " given");
  }
  if (s.ok()) s = session_->Execute(*statement, values, &outcome.result);
  if (!in_transaction_) {
    // The rollback's own status is dropped, so the caller sees the statement's error; a failed
    // commit replaces the success and is raised below.
    const sqlany::Status end = s.ok() ? session_->Commit() : session_->Rollback();
    if (s.ok() && !end.ok()) s = end;
  }
  if (!s.ok()) RaiseEngineError(s, kErrorsInCommand);
  return outcome;
}

int Connection::Execute(std::string_view sql, const Parameters& parameters) {
  return static_cast<int>(Run(sql, parameters).result.changes);
}

std::shared_ptr<Recordset> Connection::OpenRecordset(std::string_view sql, const Parameters& parameters) {
  Outcome outcome = Run(sql, parameters);
  if (!outcome.result.has_result) RaiseProviderError(kErrorsInCommand, "The command returned no records");
  sqlany::ResultSet& rows = outcome.result.result;
  return std::make_shared<Recordset>(std::move(rows.columns), std::move(rows.rows));
}

}  // namespace ado
