// "sql", "comment" and "transaction".
#include "kivlib/kivLogs.h"
#include "lib/CsvData.h"
#include "sadata/dBase.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/SynkTaskClasses.h"

bool TStCallSql::Execute() {
  SetDone(Attempt([this] {
    std::string log_sql;
    const std::string sql = fProcess.fVars.Substitute(fQuery, '\'', &log_sql);
    LogFmt("Executing %s", {log_sql});
    TdmBase& dm = fProcess.Host().DataModule();
    if (fSection.empty()) return dm.ExecSql(sql, false);
    TSaDs& query = dm.OpenQuery(sql, false);
    TSyncHost& host = fProcess.Host();
    // Straight onto the end of the output: a section can be tens of
    // megabytes, and a failed task fails its process, output and all.
    DataSetToCsv(
        query, fSection, fProcess.fOutData,
        [&host](TSectionData&) { host.ReportProgress(TProgressSender::SectionData); }, fEncode);
    query.Close();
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

bool TStTransaction::Execute() {
  LogFmt("Task type \"transaction\" is not supported (task \"%s\")", {fName}, 0, 1);
  SetDone(false);
  return true;
}
