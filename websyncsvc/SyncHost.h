// TSyncHost: what a synchronisation process and its tasks need of the
// engine that runs them. The engine (TSyncEngine) implements it; tests give
// the processes a host of their own.
//
// Everything here is called on the engine thread only.
#pragma once

#include <functional>

class TdmBase;

// Who reports progress; the engine picks the progress line by it.
enum class TProgressSender {
  DataModule,   // "Fetching records..."
  SectionTask,  // "Fetching and processing records..." (section_sql tasks)
  Request,      // "Senging data..." (the web task)
  CsvData,      // "Collecting data..."
  SectionData,  // "Creating section..."
  Other,        // "Doing something..."
};

class TSyncHost {
 public:
  virtual ~TSyncHost() = default;

  // Runs `step` later, from the engine's loop, never inside this call.
  // Queued steps run in the order they were queued. `owner` names the
  // object the step belongs to, for CancelCalls.
  virtual void QueueCall(const void* owner, std::function<void()> step) = 0;
  // Drops every queued step of `owner` that has not run yet; an object
  // calls it before it goes away.
  virtual void CancelCalls(const void* owner) = 0;

  // The data module of the running synchronisation; its connection is open
  // while a process runs.
  virtual TdmBase& DataModule() = 0;

  // A long step (fetching, writing or sending data) is still going.
  virtual void ReportProgress(TProgressSender sender) = 0;
};
