/*
 * Wraps one ADO connection and keeps the outcome of the latest work in counters and an error text.
 * SetParams has to precede Open, which builds the connection string from the stored values.
 * Queries go through RunQuery, which by default reuses one shared dataset, while Execute sends
 * statements straight to the connection. Both first pass CheckTransaction, so with the requirement
 * switched on they need BeginTrans before them.
 */
#include "bookfeedsvc/dBase.h"

#include <exception>

#include "ado/connection_string.h"
#include "kivlib/kivLogs.h"
#include "net/SecretMask.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

constexpr char kNoTransaction[] = "ERROR: Trying to execute query while transaction not active";

}  // namespace

TdmBase::TdmBase() : fAdoQuery(std::make_unique<ado::Query>()) {}

// Members are destroyed in reverse order of declaration, so the queries go before the connection
// they were opened on.
TdmBase::~TdmBase() = default;

// Only stores the values; an open connection is unaffected until the next Open.
void TdmBase::SetParams(const std::string& dataSource, const std::string& location, const std::string& user,
                        const std::string& password) {
  fDataSource = dataSource;
  fLocation = location;
  fUser = user;
  fPassword = password;
}

std::string TdmBase::ConnectionString(const std::string& password) const {
  // Each value quoted as it needs, so that none can add an item.
  return ado::BuildConnectionString({{"Data Source", fDataSource},
                                     {"Location", fLocation},
                                     {"User ID", fUser},
                                     {"Password", password},
                                     {"Provider", "ASAProv.80"},
                                     {"Persist Security Info", "True"}});
}

bool TdmBase::Open() {
  Log("Opening connection to database");
  vcl::Assert(!fAdoConnection.Connected(), "adoConnection already connected");
  // The password is a parameter of ConnectionString so that the log line can be built with the
  // mask in its place.
  LogFmt("Using connection string \"%s\"", {ConnectionString(net::kSecretMask)});
  try {
    fAdoConnection.SetConnectionString(ConnectionString(fPassword));
    fAdoConnection.Open();
    Log(fAdoConnection.Connected() ? "Connection established successfully" : "Failed to connect !!!");
  } catch (const std::exception& e) {
    LogFmt("Failed to connect !!! Exception %s with Message \"%s\"", {vcl::ExceptionClassName(e), OutsideData(e.what())});
  }
  return fAdoConnection.Connected();
}

bool TdmBase::Close() {
  Log("Closing connection to database");
  fAdoConnection.Close();
  Log(fAdoConnection.Connected() ? "Failed to disconnect !!!" : "Connection closed successfully");
  return !fAdoConnection.Connected();
}

bool TdmBase::Execute(const std::string& sql) {
  // Stands outside the try: a missing transaction raises to the caller instead of becoming false,
  // and LastError keeps its earlier text.
  CheckTransaction();
  fLastError.clear();
  try {
    // On an exception the assignment and the count are skipped, so both still describe the last
    // statement that succeeded.
    fRecordsAffected = fAdoConnection.Execute(sql);
    ++fExecCount;
    return true;
  } catch (const std::exception& e) {
    fLastError = vcl::Format("Exception %s with message (%s)", {vcl::ExceptionClassName(e), e.what()});
    return false;
  }
}

ado::Query& TdmBase::RunQuery(const std::string& sql, const ado::Parameters& parameters, bool newDataset) {
  CheckTransaction();
  // Without newDataset the caller gets the same object each time, so a new query replaces the
  // records of an earlier one still in use.
  ado::Query& query = newDataset ? NewQuery() : *fAdoQuery;
  query.SetRecordset(fAdoConnection.OpenRecordset(sql, parameters));
  fLastRecordCount = query.RecordCount();
  ++fQueryCount;
  return query;
}

ado::Query& TdmBase::OpenQuery(const std::string& sql, bool newDataset) { return RunQuery(sql, {}, newDataset); }

ado::Query& TdmBase::NewQuery() {
  // The vector holds pointers, so references handed out earlier stay valid when it grows.
  fNewQueries.push_back(std::make_unique<ado::Query>());
  return *fNewQueries.back();
}

std::string TdmBase::Scalar(const std::string& sql) {
  // Checked before the try as well, since the same exception raised inside OpenQuery would be
  // swallowed and returned as "".
  CheckTransaction();
  try {
    ado::Query& query = OpenQuery(sql, false);
    std::string value;
    try {
      value = query.Fields(0).AsString();
    } catch (...) {
      // Closes the shared query on the failing path too, before the outer handler turns the error
      // into "".
      query.Close();
      throw;
    }
    query.Close();
    return value;
  } catch (const std::exception&) {
    return "";
  }
}

int32_t TdmBase::MaxJobVersion(const std::string& jobId) {
  ado::Query& query =
      RunQuery("select max(JobVersion) from dorvik.kesto_booking where JobID = ?", {vcl::Variant(jobId)}, false);
  const std::string version = query.Fields(0).AsString();  // null reads as ""
  query.Close();
  // Versions 1, 2 and 3 give 3. With no row for the job, max still returns one record holding
  // null, which gives -1.
  return version.empty() ? -1 : vcl::StrToInt(version);
}

void TdmBase::BeginTrans() {
  LogFmt("New transaction started with level %d", {fAdoConnection.BeginTrans()});
}

void TdmBase::Commit() {
  vcl::Assert(fAdoConnection.InTransaction(), "CommitTransaction failed");
  fAdoConnection.CommitTrans();
  Log("Commit");
}

void TdmBase::Rollback() {
  vcl::Assert(fAdoConnection.InTransaction(), "RollbackTransaction failed");
  fAdoConnection.RollbackTrans();
  Log("Rollback");
}

void TdmBase::CheckTransaction() {
  if (!fRequireTransaction || fAdoConnection.InTransaction()) return;
  Log(kNoTransaction);
  throw vcl::Exception(kNoTransaction);
}
