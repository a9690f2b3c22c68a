// TSaDbBase: the connection core under the connection component TSaDb. It
// loads the bridge library of its server generation, opens and closes the
// connection, runs the after-connect steps, keeps the transaction state,
// turns the bridge's events into the component's events, reports each
// statement to an outside SQL monitor and wraps every bridge call the
// cursor core (TSaDsBase) makes, turning bridge results into SaException.
//
// One core, with its cursors, belongs to the thread that created it; the
// bridge's events arrive on that thread inside the bridge call that caused
// them.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "sabridge/sabridge.h"
#include "sadata/SaBridge.h"
#include "sadata/SaCommon.h"
#include "sadata/SaConnectParams.h"

class THWNDConnect;
class TSaDsBase;

// Message types the database's messages carry.
enum TSaMsgType : uint8_t { mtInfo, mtWarning, mtAction, mtStatus };

// Fetch codes of TSaDbBase::Fetch and TSaDsBase::Fetch.
inline constexpr int32_t kSaFetchRow = 0;         // a row was fetched
inline constexpr int32_t kSaFetchNoRow = 1;       // no more rows (SQL code 100)
inline constexpr int32_t kSaFetchRowGone = 2;     // the row no longer exists (-197)
inline constexpr int32_t kSaFetchRowChanged = 3;  // the row was updated since it was read (104)

// Where the core hands the bridge's events; the owning component fills
// them with its relays. Unset slots ignore their events.
struct TSaDbEventSlots {
  // A request is waiting for the server; true asks to cancel it.
  std::function<bool(int32_t kind)> Wait;
  std::function<void(TSaMsgType type, int32_t code, const std::string& text)> Message;
  std::function<void(const std::string& text)> DebugMessage;
  std::function<void()> ConnDropped;
  std::function<void()> StartRequest;
  std::function<void()> FinishRequest;
};

class TSaDbBase {
 public:
  TSaDbBase();
  // Disconnects (a failure is dropped), frees the monitor link and releases
  // the bridge.
  virtual ~TSaDbBase();
  TSaDbBase(const TSaDbBase&) = delete;
  TSaDbBase& operator=(const TSaDbBase&) = delete;

  // ---- Settings. They take effect at the next load or connect; the
  // component TSaDb disconnects and releases the bridge where needed.
  TSaVersion SaVersion() const { return fSaVersion; }
  void SetSaVersion(TSaVersion version) { fSaVersion = version; }
  // The client software's folder; the bridge library is looked for there
  // when it is not found by its bare name, and the bridge looks for the
  // client library there first.
  const std::string& SaSysDllPath() const { return fSaSysDllPath; }
  void SetSaSysDllPath(const std::string& path) { fSaSysDllPath = path; }
  // Share key of the connection (trimmed); "" for a connection of its own.
  const std::string& SharedName() const { return fSharedName; }
  void SetSharedName(const std::string& name);
  TSaDbOptions Options() const { return fOptions; }
  void SetOptions(TSaDbOptions options) { fOptions = options; }
  TSaTranslator Translator() const { return fTranslator; }
  void SetTranslator(TSaTranslator translator) { fTranslator = translator; }
  TSaConnectParams& ConnectParams() { return fConnectParams; }
  const TSaConnectParams& ConnectParams() const { return fConnectParams; }

  // ---- State.
  const TSaBridge* Bridge() const { return fBridge.get(); }
  bool Connected() const { return fConnected; }
  bool InExplicitTransaction() const { return fInExplicitTransaction; }
  // Counts the connects: statement numbers and cursors made under one value
  // mean nothing (or something else) under another.
  uint32_t ConnectionSerial() const { return fConnectionSerial; }
  // Counts the statements prepared or run immediately on this connection
  // whose text may change the schema (holding the word CREATE, DROP or
  // ALTER, in any case): what was described before one of them is
  // described again.
  uint32_t SchemaSerial() const { return fSchemaSerial; }
  sa_connection* Handle() const { return fHandle; }
  // Read at each connect: the database compares case-sensitively, its
  // BLANK_PADDING option is off, the connection's ROW_COUNTS option is on.
  bool CaseSensitive() const { return fCaseSensitive; }
  bool NoBlankPadding() const { return fNoBlankPadding; }
  bool RowCounts() const { return fRowCounts; }
  // The link to an outside SQL monitor, a client of the block
  // "QVMSASQLMonitor"; tried at every connect.
  THWNDConnect& Monitor() { return *fMonitor; }
  bool MonitorActive() const;

  TSaDbEventSlots Events;  // written by the owner once, after construction

  // ---- Bridge and connection.
  // Loads the bridge when none is loaded; raises SaException kind 1
  // ("Wrong Sybase version", "Sybase Dlls not found" or "Dll initialization
  // error: <file>. Error code: <n>." followed by what was looked at, see
  // LoadBridge) and stays unloaded on failure.
  void EnsureBridge();
  void ReleaseBridge();
  // Opens or closes the connection; nothing when `value` equals Connected().
  // Opening that fails, in the after-connect steps too, leaves nothing
  // open and raises. Closing counts as closed even when the bridge fails,
  // which then raises.
  void SetConnected(bool value);
  std::string GetConnectStr() const;

  // ---- Transactions. Without doSaTransactions every statement a cursor
  // runs is committed when it succeeds and rolled back when it fails, and
  // StartTransaction suspends that until Commit or Rollback; with it the
  // components commit nothing by themselves. Nothing happens while closed.
  void Transact(int32_t mode);  // 2 begin, 1 commit, 0 roll back
  void StartTransaction() { Transact(2); }
  void Commit() { Transact(1); }
  void Rollback() { Transact(0); }
  bool UsesSaTransactions() const { return fOptions.Contains(doSaTransactions); }
  void AutoCommit();
  void AutoRollback();
  void SetRowCounts(bool on);
  // Switch exact row counts on and off around an open, unless doSequenced
  // has them on for the whole connection or the database has them on.
  void RowCountsOn();
  void RowCountsOff();

  // ---- Wrapped bridge calls of the cursor core. Each loads the bridge
  // when needed; failures raise SaException, except where said.
  void Prepare(const std::string& sql, int16_t& statement);
  void Unprepare(int16_t statement);  // failures dropped
  void DeclareCursor(const std::string& cursor, int16_t statement, int32_t flags);
  void OpenCursor(const std::string& cursor, SQLDA* input);
  void CloseCursor(const std::string& cursor);  // failures dropped
  // One of the kSaFetch* codes; other SQL codes raise.
  int32_t Fetch(const std::string& cursor, SQLDA* output, bool absolute, int32_t offset);
  void CursorChange(const std::string& cursor, int32_t operation, SQLDA* descriptor, SQLDA* second);
  // Describes the input parameters (`input`) or the result columns of the
  // cursor (when named) or statement into a new descriptor.
  void Describe(bool input, const std::string& cursor, int16_t statement, SQLDA*& descriptor);
  void FillDescriptor(SQLDA* descriptor);
  void FreeDescriptor(SQLDA* descriptor);  // failures dropped
  void ExecStatement(int16_t statement, SQLDA* input, SQLDA* output);
  void ExecImmediate(const std::string& sql);
  void GetData(const std::string& cursor, int32_t column, void* destination,
               sa_piece_callback receiver, intptr_t user);
  int32_t SqlCount();
  // Any thread, while a request runs: true when the bridge passed it on.
  bool CancelRequest();
  // Nothing for 0; else raises the result's SaException when `raise`. A
  // failure of an event handler during the call is raised first.
  void CheckResult(int32_t result, bool raise);

  // ---- Monitor reports: "-" and the statement before it is prepared;
  // "+" and the statement with the parameter values of `input` put in place
  // of its "?" marks (read through `dataset`), or unchanged without them.
  void LogSql(const std::string& sql);
  void LogSqlParams(TSaDsBase* dataset, SQLDA* input, const std::string& sql);

  // ---- Bridge events (the bridge's callback; see BridgeCallback).
  void HandleBridgeEvent(int32_t event, void* data);
  // Remembers the first exception an event handler threw during a bridge
  // call, to be raised when the call returns.
  void NoteEventFailure(std::exception_ptr failure) noexcept;

 protected:
  // Reads the database's settings and sets the connection's options.
  virtual void AfterConnect();

 private:
  void Connect();
  void Disconnect();
  // Closes the bridge's connection record, dropping any failure.
  void ReleaseHandle() noexcept;
  [[noreturn]] void RaiseResult(int32_t result);
  const TSaBridge& B();  // EnsureBridge, then the bridge
  // The monitor link (SaDbMonitor.cpp).
  void ActivateMonitor() noexcept;
  void SendToMonitor(const std::string& text) noexcept;

  std::unique_ptr<TSaBridge> fBridge;
  TSaVersion fSaVersion = sa70;
  std::string fSaSysDllPath;
  std::string fSharedName;
  TSaDbOptions fOptions;
  bool fConnected = false;
  TSaConnectParams fConnectParams;
  bool fInExplicitTransaction = false;
  sa_connection* fHandle = nullptr;
  bool fCaseSensitive = false;
  bool fRowCounts = false;
  bool fNoBlankPadding = false;
  std::unique_ptr<THWNDConnect> fMonitor;
  TSaTranslator fTranslator = stNone;
  std::exception_ptr fEventFailure;
  uint32_t fConnectionSerial = 0;
  uint32_t fSchemaSerial = 0;
};

// The bridge's event callback: hands the event to the TSaDbBase passed as
// `user` and answers 0. Nothing it runs throws back into the bridge.
int32_t BridgeCallback(intptr_t user, int32_t event, void* data);

// The connection name of a connect at the local time now: "cn" and the
// hour, minute, second and millisecond joined by "_"; a name the process
// already gave out in the same millisecond gets "_" and a counter.
std::string SaConnectionName();
