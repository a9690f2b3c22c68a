/*
 * Relays between the connection core, the program's handlers and the attached datasets. Core
 * events pass through the slots filled in the constructor to whichever handler is set at that
 * moment. SetActive drives the core and tells the datasets around the change. Settings that affect
 * the library or the connection close it before they are stored.
 */
#include "sadata/SaDb.h"

#include <algorithm>

#include "vcl/StrConv.h"

TSaDb::TSaDb() : fDbBase(std::make_unique<TSaDbBase>()) {
  TSaDbEventSlots& e = fDbBase->Events;
  // The slots capture this object's address, which is one reason why it cannot be copied.
  e.Wait = [this](int32_t kind) { return DoWait(kind); };
  e.Message = [this](TSaMsgType type, int32_t code, const std::string& text) {
    if (OnMessage) OnMessage(this, type, code, text);
  };
  e.DebugMessage = [this](const std::string& text) {
    if (OnDebugMessage) OnDebugMessage(this, text);
  };
  e.ConnDropped = [this] {
    if (OnConnDropped) OnConnDropped(this);
  };
  e.StartRequest = [this] {
    if (OnStartRequest) OnStartRequest(this);
  };
  e.FinishRequest = [this] {
    if (OnFinishRequest) OnFinishRequest(this);
  };
}

TSaDb::~TSaDb() {
  // Takes the last dataset afresh each round, because ConnectionDestroyed may itself shrink the
  // list.
  while (!fDataSets.empty()) {
    TSaDbDataSetLink* dataset = fDataSets.back();
    dataset->ConnectionDestroyed();
    DetachDataSet(dataset);  // in case it did not detach itself
  }
  // Closing can still fire events into the handlers above, so the core goes while they exist.
  fDbBase.reset();
}

void TSaDb::SetActive(bool value) {
  if (fLoading) {
    fStreamedActive = value;
    return;
  }
  if (value == Active()) return;
  // Datasets hear of the close while the connection is still open, so they can still use it to
  // finish. If opening raises, they hear nothing.
  if (!value) NotifyDataSets(false);
  fDbBase->SetConnected(value);
  if (fDbBase->Connected()) NotifyDataSets(true);
}

void TSaDb::Loaded() {
  fLoading = false;
  if (fStreamedActive) SetActive(true);
}

void TSaDb::NotifyDataSets(bool active) {
  // A dataset may detach while it hears the news.
  const std::vector<TSaDbDataSetLink*> datasets = fDataSets;
  for (TSaDbDataSetLink* dataset : datasets) {
    // The copy may hold a dataset that an earlier one detached during this loop; calling it could
    // reach a destroyed object.
    if (std::find(fDataSets.begin(), fDataSets.end(), dataset) != fDataSets.end()) {
      dataset->ConnectionChanged(active);
    }
  }
}

void TSaDb::SetSaSysDllPath(const std::string& path) {
  // An unchanged path keeps the connection open.
  if (path == fDbBase->SaSysDllPath()) return;
  fDbBase->SetConnected(false);
  // The loaded library came from the old folder; it is freed after the disconnect, which still
  // calls it, and the next use loads afresh.
  fDbBase->ReleaseBridge();
  fDbBase->SetSaSysDllPath(path);
}

void TSaDb::SetSaVersion(TSaVersion version) {
  if (version == fDbBase->SaVersion()) return;
  fDbBase->SetConnected(false);
  fDbBase->ReleaseBridge();
  fDbBase->SetSaVersion(version);
}

void TSaDb::SetSharedName(const std::string& name) {
  // Compared after trimming, so " main " against a stored "main" leaves the connection alone.
  const std::string trimmed = vcl::Trim(name);
  if (trimmed == fDbBase->SharedName()) return;
  fDbBase->SetConnected(false);
  fDbBase->SetSharedName(trimmed);
}

void TSaDb::SetConnectParams(const TSaConnectParams& params) {
  fDbBase->SetConnected(false);
  fDbBase->ReleaseBridge();
  fDbBase->ConnectParams() = params;
}

bool TSaDb::DoWait(int32_t kind) {
  if (!OnWait) return false;
  // For kind 0 the action starts as waNone, and even a handler that sets waCancel gets false; for
  // kind 1 the same handler gets true.
  const TSaOnWaitAction start = kind != 0 ? waContinue : waNone;
  TSaOnWaitAction action = start;
  OnWait(this, action);
  return start == waContinue && action == waCancel;
}

void TSaDb::AttachDataSet(TSaDbDataSetLink* dataset) {
  if (dataset == nullptr) return;
  // Attaching twice keeps one entry, so a dataset is told once per change, but it still hears the
  // current state again.
  if (std::find(fDataSets.begin(), fDataSets.end(), dataset) == fDataSets.end()) {
    fDataSets.push_back(dataset);
  }
  dataset->ConnectionChanged(Active());
}

void TSaDb::DetachDataSet(TSaDbDataSetLink* dataset) {
  fDataSets.erase(std::remove(fDataSets.begin(), fDataSets.end(), dataset), fDataSets.end());
}
