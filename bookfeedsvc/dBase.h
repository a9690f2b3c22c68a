// The data module of the partner booking gateway: its one connection to
// the Dorvik database through the ADO components (provider "ASAProv.80"),
// statements, read-only queries, single values and transactions.
//
// The engine makes one, hands it the four connection values, opens it at
// the service's start and closes it at its stop; the requests of a cycle
// reach the database through it. Only the service thread uses it.
//
// Errors: Open reports a failed connection by its result and a log line;
// Execute turns every error into false and LastError(); OpenQuery and
// MaxJobVersion raise what the provider raises (EOleException with its
// text); Scalar gives "" on any error. Open on an open module, Commit and
// Rollback without a transaction fail with EAssertionFailed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ado/connection.h"
#include "ado/query.h"

class TdmBase {
 public:
  TdmBase();
  ~TdmBase();  // closes the connection, rolling back an open transaction
  TdmBase(const TdmBase&) = delete;
  TdmBase& operator=(const TdmBase&) = delete;

  ado::Connection& adoConnection() { return fAdoConnection; }
  // The query that OpenQuery and Scalar share.
  ado::Query& adoQuery() { return *fAdoQuery; }

  // The connection string's "Data Source" (the database file), "Location",
  // "User ID" and "Password". The engine passes the options DBLocation,
  // DBDataSource, DBUser and DBPassword, in that order.
  void SetParams(const std::string& dataSource, const std::string& location, const std::string& user,
                 const std::string& password);

  // Connects; logs the connection string with the password as "********"
  // and the outcome. The result is the connected state afterwards.
  bool Open();
  // Disconnects; true when no longer connected.
  bool Close();
  bool Connected() const { return fAdoConnection.Connected(); }

  // Runs statements that return no records (several, separated by ";", go
  // to the database as one batch). False on failure, with
  // "Exception <class> with message (<text>)" in LastError(); nothing is
  // logged here. A success empties LastError().
  bool Execute(const std::string& sql);
  // Runs a query and returns its dataset, open on the first record: the
  // shared adoQuery, or with `newDataset` a NewQuery. LastRecordCount() is
  // its record count. The caller closes it.
  ado::Query& OpenQuery(const std::string& sql, bool newDataset = false);
  // A new query on the connection, freed with the module.
  ado::Query& NewQuery();
  // The first column of the first record as text; "" on any error.
  std::string Scalar(const std::string& sql);
  // The highest JobVersion stored in dorvik.kesto_booking for `jobId`
  // (bound as a parameter, so any text is just a value), -1 when there is
  // none.
  int32_t MaxJobVersion(const std::string& jobId);

  // Log "New transaction started with level <n>", "Commit", "Rollback".
  void BeginTrans();
  void Commit();
  void Rollback();
  bool InTransaction() const { return fAdoConnection.InTransaction(); }
  // With RequireTransaction set and no transaction open: logs and raises
  // "ERROR: Trying to execute query while transaction not active".
  void CheckTransaction();

  // Statements and queries need an open transaction (off at creation).
  void SetRequireTransaction(bool value) { fRequireTransaction = value; }

  const std::string& LastError() const { return fLastError; }
  int32_t LastRecordCount() const { return fLastRecordCount; }
  int32_t QueryCount() const { return fQueryCount; }
  int32_t ExecCount() const { return fExecCount; }
  int32_t RecordsAffected() const { return fRecordsAffected; }

 private:
  std::string ConnectionString(const std::string& password) const;
  ado::Query& RunQuery(const std::string& sql, const ado::Parameters& parameters, bool newDataset);

  ado::Connection fAdoConnection;
  std::unique_ptr<ado::Query> fAdoQuery;
  std::vector<std::unique_ptr<ado::Query>> fNewQueries;
  std::string fUser;
  std::string fPassword;
  std::string fDataSource;
  std::string fLocation;
  int32_t fQueryCount = 0;
  int32_t fExecCount = 0;
  int32_t fRecordsAffected = 0;
  int32_t fLastRecordCount = 0;
  std::string fLastError;
  bool fRequireTransaction = false;
};
