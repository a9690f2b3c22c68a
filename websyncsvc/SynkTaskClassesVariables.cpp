// "var_read", "var_set" and "clear": the process's variables and data.
#include "kivlib/kivLogs.h"
#include "lib/CsvData.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/SynkTaskClasses.h"

bool TStReadInVar::Execute() {
  Log("Parsing variables", 1);
  // Attempt turns a standard exception into false, so the closing log line below still runs and
  // its -1 balances the 1 above.
  const bool ok = Attempt([this] {
    TCsvData data(fProcess.fInLines, fSection);
    for (; !data.Eof(); data.Next()) {
      const std::string name = data.FieldByName("name");
      const std::string value = data.FieldByName("value");
      // The name comes from the site: only plain names become variables.
      if (SetDelimitedVar(fProcess.fVars, name, value))
        LogFmt("Setting #%s# = \"%s\"", {OutsideData(name), OutsideData(value)});
    }
    // Counts records, not variables set: a section whose names were all refused still succeeds.
    // Variables set before an exception stay set.
    return data.RecordCount() > 0;
  });
  Log("Parsing variables finished", -1);
  SetDone(ok);
  return true;
}

TStSetVar::TStSetVar(TSyncProcBase& process, const TSyncTaskConfig& config)
    : TSyncTaskBase(process, config) {
  if (!config.HasParams) Log("No variables specified");
  // Names are stored as configured; no # is added here, unlike in SetDelimitedVar.
  for (const auto& [name, value] : config.Params) fParams.SetValue(name, value);
}

bool TStSetVar::Execute() {
  // A process variable that already has the name gets the new value.
  for (int i = 0; i < fParams.Count(); ++i)
    fProcess.fVars.SetValue(fParams.Name(i), fParams.GetValue(fParams.Name(i)));
  SetDone(true);
  return true;
}

TStClearData::TStClearData(TSyncProcBase& process, const TSyncTaskConfig& config)
    : TSyncTaskBase(process, config) {
  // Both flags stay false here, so Execute clears nothing and still succeeds.
  if (!config.HasParams) {
    Log("No parameters specified");
    return;
  }
  for (const auto& [name, value] : config.Params) {
    // Any non-empty value switches the clearing on, even "0".
    if (name == "in" && !value.empty()) fClearIn = true;
    if (name == "out" && !value.empty()) fClearOut = true;
  }
}

bool TStClearData::Execute() {
  if (fClearIn) {
    fProcess.fInLines.Clear();
    Log("Input data cleared");
  }
  if (fClearOut) {
    fProcess.ClearOutData();
    Log("Output data cleared");
  }
  SetDone(true);
  return true;
}
