// A connection to a database file of the sqlany/ engine through the
// provider "ASAProv.80": the same files, logins and SQL dialect as the
// embedded-SQL client library.
//
//   ado::Connection connection;
//   connection.SetConnectionString(ado::BuildConnectionString(
//       {{"Data Source", "/var/lib/dorvik/dorvik.db"}, {"User ID", "dba"},
//        {"Password", password}, {"Provider", "ASAProv.80"}}));
//   connection.Open();
//   connection.BeginTrans();
//   connection.Execute("insert into t values(1); insert into t values(2)");
//   connection.CommitTrans();
//   auto records = connection.OpenRecordset("select * from t where id = ?", {42});
//
// Transactions: outside BeginTrans ... CommitTrans / RollbackTrans every
// call is committed when it succeeds and rolled back as a whole when it
// fails (a batch leaves nothing of itself behind). Between BeginTrans and
// its end nothing is committed by the layer: a failed statement leaves
// what the statements before it did, and the caller decides. Transactions
// do not nest. Close rolls back an open transaction.
//
// Statements: a text may hold several statements separated by ";", run in
// order as one call; "?" marks a parameter, given in order as Variants
// (null or unassigned, Boolean, integers, floating numbers, texts).
//
// Failures raise plat::EOleException with the provider's text and source
// "ASAProv.80" (provider_error.h):
//   kObjectClosed       a statement or transaction call while closed
//   kObjectOpen         Open, or a new connection string, while connected
//   kBadConnectionString, kProviderNotFound  see connection_string.h
//   kAuthFailed         "Invalid user ID or password"
//   E_FAIL              the database file cannot be opened, in the engine's
//                       words ("Specified database not found", ...)
//   kErrorsInCommand    the database's refusal of a statement, in its words
//                       ("Table 'x' not found", ...); OpenRecordset of a
//                       text whose last statement returns no records
//   kCannotConvert      a parameter of a kind the provider cannot bind, or
//                       a count of parameters that is not the text's
//   kNestedTransaction, kNoTransaction  BeginTrans inside a transaction;
//                       CommitTrans / RollbackTrans outside one
// No error text shows a connection-string value.
//
// Threads: a connection and its recordsets belong to one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ado/recordset.h"
#include "vcl/Variant.h"

namespace sqlany {
class Session;
}

namespace ado {

using Parameters = std::vector<vcl::Variant>;

class Connection {
 public:
  Connection();
  ~Connection();  // closes, rolling back an open transaction
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Read when Open runs; kObjectOpen while connected.
  void SetConnectionString(std::string text);
  const std::string& ConnectionString() const { return connection_string_; }

  void Open();
  // Disconnects; nothing happens when not connected. Never raises.
  void Close();
  bool Connected() const { return session_ != nullptr; }

  // Returns the nesting level of the new transaction: 1.
  int BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return in_transaction_; }

  // Runs statements that return no records; returns the rows that the last
  // insert, update or delete among them changed.
  int Execute(std::string_view sql, const Parameters& parameters = {});
  // Runs a query and returns all its records (see kErrorsInCommand for a
  // text that returns none).
  std::shared_ptr<Recordset> OpenRecordset(std::string_view sql, const Parameters& parameters = {});

 private:
  struct Outcome;
  Outcome Run(std::string_view sql, const Parameters& parameters);
  void CheckConnected() const;

  std::string connection_string_;
  std::unique_ptr<sqlany::Session> session_;
  bool in_transaction_ = false;
};

}  // namespace ado
