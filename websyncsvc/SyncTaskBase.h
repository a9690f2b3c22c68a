// TSyncTaskBase: one task of a synchronisation process, and CreateTask,
// the factory that makes a task from its configuration by its exact type.
//
// A task is started by Execute. It returns whether the task started; a task
// that completes at once calls SetDone before returning, the web task calls
// it later from the completion of its HTTP request. SetDone stores the
// outcome and calls OnDone, which the process sets before Execute.
//
// Engine thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "websyncsvc/SyncConfig.h"

class TSyncProcBase;

class TSyncTaskBase {
 public:
  // Reads name, section, query and plain.
  TSyncTaskBase(TSyncProcBase& process, const TSyncTaskConfig& config);
  virtual ~TSyncTaskBase() = default;
  TSyncTaskBase(const TSyncTaskBase&) = delete;
  TSyncTaskBase& operator=(const TSyncTaskBase&) = delete;

  // The class name the process's listing line shows ("TStRequest", ...).
  virtual const char* ClassName() const = 0;
  virtual bool Execute() = 0;

  void SetDone(bool result);

  const std::string& Name() const { return fName; }
  bool Result() const { return fResult; }

  std::function<void(TSyncTaskBase&)> OnDone;

 protected:
  // Runs `body` and gives its outcome; an exception goes to the process's
  // HandleTaskException and gives false.
  bool Attempt(const std::function<bool()>& body);

  std::string fName;
  TSyncProcBase& fProcess;
  std::string fSection;
  bool fResult = false;
  std::string fQuery;
  bool fEncode = true;  // false when "plain" is exactly "1"
};

// The task for `config.Type`: "web", "sql", "comment", "var_set",
// "var_read", "section_sql", "section_sql_section", "section_check",
// "transaction", "clear", "opt_email", "kesto_alerts". "none" gives no
// task; any other type gives none either, logged as "Unknown task type
// "%s"". Raises what the task's constructor raises.
std::unique_ptr<TSyncTaskBase> CreateTask(TSyncProcBase& process, const TSyncTaskConfig& config);
