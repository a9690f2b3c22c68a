// TdmBase: the data module through which websyncsvc and cardpaysvc reach
// the Dorvik database: one connection component and three datasets,
// configured from the XML options, with the operations that connect and
// disconnect with log lines, create the connection variables of the
// synchronisation SQL, run statements and open read-only queries.
//
// Used only by the service thread that runs the engine; the connection's
// events run on that thread during requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sadata/SaDb.h"
#include "sadata/SaDs.h"

class TdmBase {
 public:
  // Creates the components with the settings of the form: no credentials,
  // paths or server names until ConfigureConnection sets them.
  TdmBase();
  virtual ~TdmBase();
  TdmBase(const TdmBase&) = delete;
  TdmBase& operator=(const TdmBase&) = delete;

  // ---- The form's components, owned by the data module.
  TSaDb& saDb() { return *fSaDb; }
  // The shared read-only query dataset (10000 slots).
  TSaDs& saQuery() { return *fSaQuery; }
  TSaDs& saProc() { return *fSaProc; }  // used by no operation
  // Runs the statements of ExecSql.
  TSaDs& saExec() { return *fSaExec; }

  // Sets the connection up for the next OpenDb: the server generation
  // `version` ("sa05" to "sa09"; anything else searches the installed
  // ones), its client folder, the login and the agent (local when `file` is
  // given, else network with `server` and `database`). Logs the connection
  // parameters with the password masked. Raises Exception "unable to locate
  // Sybase Anywhere DLLs" when no client software is found, keeping the
  // values configured before.
  void ConfigureConnection(const std::string& version, const std::string& server,
                           const std::string& password, const std::string& user,
                           const std::string& file, const std::string& database);
  // Connects (with doSaTransactions when the option db/transactions is on)
  // and creates the connection variables. A failed connect is logged, not
  // raised; the result tells whether the connection is open. The connection
  // must be closed (EAssertionFailed "SaDb already connected").
  bool OpenDb();
  // Disconnects; true when the connection is closed. A failure of the
  // disconnect raises.
  bool CloseDb();
  // Runs `sql` as it stands on saExec. A failure is logged as "Failed to
  // execute ..."; then it is raised again when `reraise`, else the result
  // is false.
  virtual bool ExecSql(const std::string& sql, bool reraise);
  // Opens `sql` on the shared query, or on a new dataset from NewQuery when
  // `new_dataset`, closing it first. Errors propagate. The caller closes
  // the shared query when done and frees a new one with FreeQuery.
  TSaDs& OpenQuery(const std::string& sql, bool new_dataset);
  // A new dataset on saDb with every other property at its value at
  // creation; owned by the data module until FreeQuery, freed with it.
  TSaDs& NewQuery();
  void FreeQuery(TSaDs& dataset);

  // The install folder of generation `index` (0 "sa05" to 4 "sa09") from
  // the registry, with a trailing separator; "" when none.
  static std::string SqlAnywhereLocation(int index);
  // Creates sync_log_level (the letters of the log levels 0 to 6 that are
  // on), sync_id_lo and sync_id_hi; a failing statement is logged and the
  // next still runs. cardpaysvc's data module creates none.
  virtual void InitSessionVariables();

  // The letters of the log levels 0 to 6 on in `levels`: "d", "e", "w",
  // "m", "u", "i", "t".
  static std::string LogLevelLetters(uint8_t levels);

  // ---- The connection's events, wired by the constructor.
  void saDbMessage(TSaDb& sender, TSaMsgType type, int32_t code, const std::string& message);
  void saDbDebugMessage(TSaDb& sender, const std::string& text);
  void saDbWait(TSaDb& sender, TSaOnWaitAction& action);
  void saDbStartRequest(TSaDb& sender);
  void saDbFinishRequest(TSaDb& sender);

  // The data module's wait notification, called while a request waits;
  // nothing in the system sets it.
  std::function<void(TdmBase& sender)> OnWait;

  // ---- The last configured connection values.
  int VersionIndex() const { return fVersionIndex; }
  const std::string& DllFolder() const { return fDllFolder; }

 private:
  // Declared first: the datasets detach from it before it goes.
  std::unique_ptr<TSaDb> fSaDb;
  std::unique_ptr<TSaDs> fSaQuery;
  std::unique_ptr<TSaDs> fSaProc;
  std::unique_ptr<TSaDs> fSaExec;
  std::vector<std::unique_ptr<TSaDs>> fNewQueries;

  int fVersionIndex = 3;
  std::string fServer;
  std::string fDatabase;
  std::string fFile;
  std::string fUser;
  std::string fPassword;
  std::string fDllFolder;
};
