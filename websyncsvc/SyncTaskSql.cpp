// "sql", "comment" and "transaction".
#include <sstream>

#include "kivlib/kivLogs.h"
#include "lib/CsvData.h"
#include "sadata/dBase.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/SynkTaskClasses.h"

bool TStCallSql::Execute() {
  SetDone(Attempt([this] {
    const std::string sql = fProcess.fVars.Substitute(fQuery, '\'');
    LogFmt("Executing %s", {sql});
    TdmBase& dm = fProcess.Host().DataModule();
    // Without a section name there are no rows to keep, and the result of ExecSql becomes the
    // task's outcome.
    if (fSection.empty()) return dm.ExecSql(sql, false);
    TSaDs& query = dm.OpenQuery(sql, false);
    // The section is built apart and joins the output only when complete, so a query that raises
    // midway adds no partial section.
    std::ostringstream section;
    TSyncHost& host = fProcess.Host();
    DataSetToCsv(
        query, fSection, section,
        [&host](TSectionData&) { host.ReportProgress(TProgressSender::SectionData); }, fEncode);
    query.Close();
    fProcess.OutData() << section.str();
    return true;
  }));
  return true;
}

bool TStComment::Execute() {
  Log("");
  Log(fName);
  Log("");
  SetDone(true);
  return true;
}

// Returns true because the task did start; the failure reaches the process through SetDone.
bool TStTransaction::Execute() {
  LogFmt("Task type \"transaction\" is not supported (task \"%s\")", {fName}, 0, 1);
  SetDone(false);
  return true;
}
