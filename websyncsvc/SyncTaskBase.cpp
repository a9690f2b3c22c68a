/*
 * Holds what the task classes share and the table that picks a class for a configuration type.
 * CreateTask looks the type up and calls the stored maker, which builds the task on the process it
 * will work for. The task's Execute then typically runs its work through Attempt and passes the
 * outcome to SetDone, which tells the process through OnDone.
 */
#include "websyncsvc/SyncTaskBase.h"

#include <functional>
#include <map>

#include "kivlib/kivLogs.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/SynkTaskClasses.h"

TSyncTaskBase::TSyncTaskBase(TSyncProcBase& process, const TSyncTaskConfig& config)
    : fName(config.Name),
      fProcess(process),
      fSection(config.Section),
      fQuery(config.Query),
      fEncode(config.Encode) {}

// The result is stored before the call, so a handler that reads Result() sees the new outcome.
void TSyncTaskBase::SetDone(bool result) {
  fResult = result;
  if (OnDone) OnDone(*this);
}

// Only exceptions derived from std::exception become a failed outcome; others pass through to the
// caller.
bool TSyncTaskBase::Attempt(const std::function<bool()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    fProcess.HandleTaskException(e);
    return false;
  }
}

namespace {

using TTaskMaker =
    std::function<std::unique_ptr<TSyncTaskBase>(TSyncProcBase&, const TSyncTaskConfig&)>;

template <class T>
TTaskMaker Maker() {
  return [](TSyncProcBase& process, const TSyncTaskConfig& config) {
    return std::make_unique<T>(process, config);
  };
}

const std::map<std::string, TTaskMaker>& TaskTable() {
  // Built on the first call and kept for the life of the program.
  static const std::map<std::string, TTaskMaker> table = {
      {"web", Maker<TStRequest>()},
      {"sql", Maker<TStCallSql>()},
      {"comment", Maker<TStComment>()},
      {"var_set", Maker<TStSetVar>()},
      {"var_read", Maker<TStReadInVar>()},
      {"section_sql", Maker<TStSectionParseSql>()},
      {"section_sql_section", Maker<TStSectionParseSqlSection>()},
      {"section_check", Maker<TStSectionCheck>()},
      {"transaction", Maker<TStTransaction>()},
      {"clear", Maker<TStClearData>()},
      {"opt_email", Maker<TStMailOptions>()},
      {"kesto_alerts", Maker<TStKestoAlerts>()},
  };
  return table;
}

}  // namespace

// The caller must expect null. Types match by exact case, so "SQL" is logged as unknown.
std::unique_ptr<TSyncTaskBase> CreateTask(TSyncProcBase& process, const TSyncTaskConfig& config) {
  auto found = TaskTable().find(config.Type);
  if (found != TaskTable().end()) return found->second(process, config);
  if (config.Type != "none") LogFmt("Unknown task type \"%s\"", {config.Type});
  return nullptr;
}
