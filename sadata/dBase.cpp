/*
 * Carries a database connection through its life: the constructor builds the connection and its
 * datasets and wires the events, ConfigureConnection sets the client library and login, and OpenDb
 * connects and creates the session variables. Statements and queries then run on that connection.
 * OpenDb uses whatever was configured last. ExecSql can turn a failure into a false result, while
 * errors of OpenQuery and CloseDb reach the caller.
 */
#include "sadata/dBase.h"

#include <algorithm>
#include <exception>

#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/GwOpt.h"
#include "sadata/dBaseLocation.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"

namespace {

// Progress lines of the connection's events.
constexpr unsigned kEventLevel = 3;

// Indexed by TSaMsgType, so the order has to follow that enum, and the bound of 4 in saDbMessage
// has to follow the length of this table.
const char* const kMessageTypes[] = {"Info", "Warning", "Action", "Status"};

// The query datasets of the form: read-only, sequenced, insensitive, with
// a window of 10000 slots.
void SetUpQuery(TSaDs& ds, TSaDb& db) {
  ds.SetSaDb(&db);
  ds.SetDsType(dsQuery);
  ds.SetOptions({soAutoUnPrepare, soSequenced, soForReadOnly});
  ds.SetCursorType(cInsensitive);
  ds.SetInitBufSize(10000);
}

// The statement datasets of the form.
void SetUpStatements(TSaDs& ds, TSaDb& db) {
  ds.SetSaDb(&db);
  ds.SetDsType(dsQuery);
  ds.SetOptions({soResetValidChars, soAutoUnPrepare});
  ds.SetCursorType(cDynScroll);
  ds.SetInitBufSize(0);
}

}  // namespace

TdmBase::TdmBase()
    : fSaDb(std::make_unique<TSaDb>()),
      fSaQuery(std::make_unique<TSaDs>()),
      fSaProc(std::make_unique<TSaDs>()),
      fSaExec(std::make_unique<TSaDs>()) {
  TSaConnectParams params;
  params.Agent = saLocal;
  params.Options = {soNoAutoStop};
  fSaDb->SetConnectParams(params);
  fSaDb->SetTranslator(stNone);
  fSaDb->SetSaVersion(sa80);
  fSaDb->SetOptions({doSequenced});
  // The handlers capture this. The deleted copy operations also rule out moving the object, so the
  // captured address holds for its whole life.
  fSaDb->OnWait = [this](TSaDb* sender, TSaOnWaitAction& action) { saDbWait(*sender, action); };
  fSaDb->OnMessage = [this](TSaDb* sender, TSaMsgType type, int32_t code,
                            const std::string& message) {
    saDbMessage(*sender, type, code, message);
  };
  fSaDb->OnDebugMessage = [this](TSaDb* sender, const std::string& text) {
    saDbDebugMessage(*sender, text);
  };
  fSaDb->OnStartRequest = [this](TSaDb* sender) { saDbStartRequest(*sender); };
  fSaDb->OnFinishRequest = [this](TSaDb* sender) { saDbFinishRequest(*sender); };
  SetUpQuery(*fSaQuery, *fSaDb);
  SetUpStatements(*fSaProc, *fSaDb);
  SetUpStatements(*fSaExec, *fSaDb);
}

// Each dataset was given a plain pointer to fSaDb, so all of them go here, before member
// destruction frees the connection.
TdmBase::~TdmBase() {
  fNewQueries.clear();
  fSaExec.reset();
  fSaProc.reset();
  fSaQuery.reset();
}

std::string TdmBase::SqlAnywhereLocation(int index) { return DmSqlAnywhereLocation(index); }

void TdmBase::ConfigureConnection(const std::string& version, const std::string& server,
                                  const std::string& password, const std::string& user,
                                  const std::string& file, const std::string& database) {
  // Stays ahead of the assignments: it raises when no client folder is found, and at that point
  // neither the fields nor fSaDb have been touched.
  const TDmClientFolder found = DmFindClientFolder(version);
  fVersionIndex = found.VersionIndex;
  fDllFolder = found.DllFolder;
  fServer = server;
  fDatabase = database;
  fFile = file;
  fUser = user;
  fPassword = password;

  // The index is cast straight to TSaVersion, so the version table in dBaseLocation.cpp and that
  // enum must keep the same order.
  fSaDb->SetSaVersion(static_cast<TSaVersion>(fVersionIndex));
  fSaDb->SetSaSysDllPath(fDllFolder);
  // Starts from the parameters in force, so that settings not assigned below, such as the
  // soNoAutoStop option from the constructor, carry over.
  TSaConnectParams params = fSaDb->ConnectParams();
  params.LoginUid = fUser;
  params.LoginPwd = fPassword;
  params.DatabaseFile = fFile;
  const bool local = !fFile.empty();
  if (local) {
    params.Agent = saLocal;
    // The copied parameters may come from an earlier network configuration, whose names and links
    // must not remain in a local one.
    params.DatabaseName.clear();
    params.ServerName.clear();
    params.Links = {};
  } else {
    params.Agent = saNetwork;
    params.DatabaseName = fDatabase;
    params.ServerName = fServer;
    params.Links = {slAll};
  }
  fSaDb->SetConnectParams(params);

  // The password argument shows only whether one is set: an empty password is logged as "", any
  // other as the mask.
  LogFmt("Using connection params: Agent: %s, DBServer: %s, DBDatabase: %s, DBFile: %s, "
         "DBUser: %s, DBPassword: %s, Ver: %s, SysDllPath: \"%s\"",
         {local ? "Local" : "Network", fServer, fDatabase, fFile, fUser,
          fPassword.empty() ? "" : TGwOpt::kMask, DmVersionText(fVersionIndex), fDllFolder});
}

bool TdmBase::OpenDb() {
  Log("Opening connection to database");
  vcl::Assert(!fSaDb->Active(), "SaDb already connected");
  // Built afresh for each open, so doSaTransactions does not linger from an earlier open once the
  // option is off. Without GwOptions no transactions are used.
  TSaDbOptions options{doSequenced};
  if (GwOptions != nullptr && GwOptions->DbTransactions) {
    Log("Using transactions");
    options.Include(doSaTransactions);
  }
  fSaDb->SetOptions(options);
  try {
    fSaDb->SetActive(true);
    Log(fSaDb->Active() ? "Connection established successfully" : "Failed to connect !!!");
  } catch (const std::exception& e) {
    LogFmt("ERROR: Failed to connect to database !!! Exception %s with Message \"%s\"",
           {vcl::ExceptionClassName(e), OutsideData(e.what())});
  }
  // The state of the connection decides, not the absence of an exception, as SetActive may also
  // return with the connection closed. A variable that fails to be created does not change the
  // result, because ExecSql is told not to raise.
  if (fSaDb->Active()) InitSessionVariables();
  return fSaDb->Active();
}

bool TdmBase::CloseDb() {
  Log("Closing connection to database");
  fSaDb->SetActive(false);
  Log(fSaDb->Active() ? "Failed to disconnect !!!" : "Connection closed successfully");
  return !fSaDb->Active();
}

// Bit n selects letter n, lowest first: 0x25 has bits 0, 2 and 5 set and gives "dwi". Bit 7 has no
// letter and is ignored.
std::string TdmBase::LogLevelLetters(uint8_t levels) {
  static const char kLetters[] = "dewmuit";
  std::string letters;
  for (int level = 0; level < 7; ++level) {
    if ((levels & (1u << level)) != 0) letters += kLetters[level];
  }
  return letters;
}

// Variables made with "create variable" end with their connection, so they have to be created
// again after every connect. At most seven letters come from LogLevelLetters, which fits the
// varchar(10).
void TdmBase::InitSessionVariables() {
  ExecSql(vcl::Format("create variable sync_log_level varchar(10); set sync_log_level = '%s';",
                      {LogLevelLetters(ProcessLog().LogLevels)}),
          false);
  ExecSql("create variable sync_id_lo unsigned int;", false);
  ExecSql("create variable sync_id_hi unsigned int;", false);
}

bool TdmBase::ExecSql(const std::string& sql, bool reraise) {
  try {
    fSaExec->SetQuerySql(sql);
    fSaExec->ExecImmediate();
  } catch (const std::exception& e) {
    // The SQL may hold values of the site or the database.
    LogFmt("Failed to execute \"%s\" !!! Exception %s with Message \"%s\"",
           {OutsideData(sql), vcl::ExceptionClassName(e), OutsideData(e.what())});
    // A bare throw passes on the original exception with its own type, so callers can still catch
    // the specific class.
    if (reraise) throw;
    return false;
  }
  return true;
}

TSaDs& TdmBase::OpenQuery(const std::string& sql, bool new_dataset) {
  TSaDs& ds = new_dataset ? NewQuery() : *fSaQuery;
  // A result that an earlier caller left open on the shared dataset ends here. Code that needs two
  // results at once must ask for a new dataset for one of them.
  ds.Close();
  ds.SetQuerySql(sql);
  ds.Open();
  return ds;
}

TSaDs& TdmBase::NewQuery() {
  auto ds = std::make_unique<TSaDs>();
  ds->SetSaDb(fSaDb.get());
  // The list holds pointers, so references handed out earlier stay valid when the vector grows.
  fNewQueries.push_back(std::move(ds));
  return *fNewQueries.back();
}

// Finds the dataset by address. One that is not in the list, such as the shared query, is left
// alone; for one that is, the caller's reference is dead afterwards.
void TdmBase::FreeQuery(TSaDs& dataset) {
  auto it = std::find_if(fNewQueries.begin(), fNewQueries.end(),
                         [&](const std::unique_ptr<TSaDs>& owned) { return owned.get() == &dataset; });
  if (it != fNewQueries.end()) fNewQueries.erase(it);
}

void TdmBase::saDbMessage(TSaDb&, TSaMsgType type, int32_t code, const std::string& message) {
  const char* type_text = type < 4 ? kMessageTypes[type] : "Unknown";
  LogFmt("DB Msg #%d (%s) %s", {code, type_text, OutsideData(message)}, 0, kEventLevel);
}

void TdmBase::saDbDebugMessage(TSaDb&, const std::string& text) {
  Log("DB DebMsg " + OutsideData(text), 0, kEventLevel);
}

void TdmBase::saDbWait(TSaDb&, TSaOnWaitAction&) {
  // Calling an empty std::function throws, hence the test. The wait action is left as the
  // connection passed it.
  if (OnWait) OnWait(*this);
}

void TdmBase::saDbStartRequest(TSaDb&) {}

void TdmBase::saDbFinishRequest(TSaDb&) {}
