// TSaDb: the connection component. A thin published face over the
// connection core TSaDbBase: its properties forward to the core, it relays
// the core's events to its own handlers and tells its attached datasets
// when the connection opens and closes.
//
// Used by one thread, the one that created it; its events fire on that
// thread, inside the database call that caused them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sadata/SaCommon.h"
#include "sadata/SaConnectParams.h"
#include "sadata/SaDbBase.h"

class TSaDb;

enum TSaOnWaitAction : uint8_t { waNone, waContinue, waCancel };

using TSaOnWait = std::function<void(TSaDb* sender, TSaOnWaitAction& action)>;
using TSaOnMessage = std::function<void(TSaDb* sender, TSaMsgType type, int32_t code, const std::string& msg)>;
using TSaOnDebugMessage = std::function<void(TSaDb* sender, const std::string& text)>;
using TSaNotifyEvent = std::function<void(TSaDb* sender)>;

// What a dataset attached to a TSaDb hears from it.
class TSaDbDataSetLink {
 public:
  // The connection opened (true) or is about to close (false); also on
  // attaching, with the current state.
  virtual void ConnectionChanged(bool active) = 0;
  // The connection is being destroyed: the dataset lets go of it, which
  // detaches it (DetachDataSet).
  virtual void ConnectionDestroyed() = 0;

 protected:
  ~TSaDbDataSetLink() = default;
};

class TSaDb {
 public:
  TSaDb();
  // Detaches every dataset, then closes the connection (a failure is
  // dropped) and releases the bridge.
  ~TSaDb();
  TSaDb(const TSaDb&) = delete;
  TSaDb& operator=(const TSaDb&) = delete;

  // ---- Published properties.
  bool Active() const { return fDbBase->Connected(); }
  // Connects or disconnects; before a disconnect and after a connect the
  // attached datasets are told, in the order they were attached. While the
  // component is being loaded the value is only remembered (see Loaded).
  void SetActive(bool value);
  const std::string& SaSysDllPath() const { return fDbBase->SaSysDllPath(); }
  void SetSaSysDllPath(const std::string& path);
  const std::string& SharedName() const { return fDbBase->SharedName(); }
  void SetSharedName(const std::string& name);
  const TSaConnectParams& ConnectParams() const { return fDbBase->ConnectParams(); }
  // Closes the connection, releases the bridge and copies `params`.
  void SetConnectParams(const TSaConnectParams& params);
  TSaTranslator Translator() const { return fDbBase->Translator(); }
  void SetTranslator(TSaTranslator translator) { fDbBase->SetTranslator(translator); }
  TSaVersion SaVersion() const { return fDbBase->SaVersion(); }
  void SetSaVersion(TSaVersion version);
  TSaDbOptions Options() const { return fDbBase->Options(); }
  void SetOptions(TSaDbOptions options) { fDbBase->SetOptions(options); }

  TSaOnWait OnWait;
  TSaOnMessage OnMessage;
  TSaOnDebugMessage OnDebugMessage;
  TSaNotifyEvent OnConnDropped;
  TSaNotifyEvent OnStartRequest;
  TSaNotifyEvent OnFinishRequest;

  // ---- Operations, forwarded to the core.
  void StartTransaction() { fDbBase->StartTransaction(); }
  void Commit() { fDbBase->Commit(); }
  void Rollback() { fDbBase->Rollback(); }
  void AutoCommit() { fDbBase->AutoCommit(); }
  void AutoRollback() { fDbBase->AutoRollback(); }
  void RowCountsOn() { fDbBase->RowCountsOn(); }
  void RowCountsOff() { fDbBase->RowCountsOff(); }

  // The wait relay: false without an OnWait handler; else the handler runs
  // with the action waContinue (kind != 0) or waNone (kind 0), and the
  // answer is true when it turned waContinue into waCancel.
  bool DoWait(int32_t kind);

  // A dataset joins (and hears the current state at once) or leaves.
  void AttachDataSet(TSaDbDataSetLink* dataset);
  void DetachDataSet(TSaDbDataSetLink* dataset);

  // Reading from a stored form: between BeginLoading and Loaded, writing
  // Active only remembers the value; Loaded then connects when it was true
  // (a failure passes on).
  void BeginLoading() { fLoading = true; }
  void Loaded();

  TSaDbBase& DbBase() { return *fDbBase; }

 private:
  void NotifyDataSets(bool active);

  std::vector<TSaDbDataSetLink*> fDataSets;  // attached, not owned
  std::unique_ptr<TSaDbBase> fDbBase;
  bool fStreamedActive = false;
  bool fLoading = false;
};
