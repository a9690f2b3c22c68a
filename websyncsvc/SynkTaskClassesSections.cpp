// "section_sql", "section_sql_section" and "section_check": the sections of
// the site's answer applied to the database record by record.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kivlib/kivLogs.h"
#include "lib/CsvData.h"
#include "sadata/dBase.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/SynkTaskClasses.h"

namespace {

// How often a long section reports that it is still at work.
constexpr int kProgressRecords = 1000;

}  // namespace

TStSectionParseSql::TStSectionParseSql(TSyncProcBase& process, const TSyncTaskConfig& config)
    : TSyncTaskBase(process, config) {}

TStSectionParseSqlSection::TStSectionParseSqlSection(TSyncProcBase& process,
                                                     const TSyncTaskConfig& config)
    : TStSectionParseSql(process, config) {
  fWriteSection = true;
}

TStSectionCheck::TStSectionCheck(TSyncProcBase& process, const TSyncTaskConfig& config)
    : TStSectionParseSql(process, config) {
  fCheckOnly = true;
}

bool TStSectionParseSql::Execute() {
  SetDone(Attempt([this] {
    TCsvData data(fProcess.fInLines, fSection);
    if (fCheckOnly)
      CheckSection(data);
    else
      ApplyRecords(data);
    return true;
  }));
  return true;
}

void TStSectionParseSql::ApplyRecords(TCsvData& data) {
  TSyncHost& host = fProcess.Host();
  // The section goes onto the output as it grows, never held whole twice.
  TSectionData writer(fSection, fEncode, fWriteSection ? &fProcess.fOutData : nullptr);
  writer.OnProgress = [&host](TSectionData&) { host.ReportProgress(TProgressSender::SectionData); };
  TStringParams record_vars;
  if (data.RecordCount() == 0)
    Log("No records");
  else
    LogFmt("Found %d records, executing for every record %s", {data.RecordCount(), fQuery});
  // Column names come from the site: only plain names become variables,
  // the others are logged once and left out.
  std::vector<std::pair<int, int>> columns;  // column and its variable's index
  for (int column = 0; column < data.ColumnCount(); ++column)
    if (SetDelimitedVar(record_vars, data.ColumnName(column), ""))
      columns.emplace_back(column, record_vars.IndexOf("#" + data.ColumnName(column) + "#"));
  TdmBase& dm = host.DataModule();
  for (int count = 1; !data.Eof(); data.Next(), ++count) {
    // The names stay from record to record; only their values change.
    for (const auto& [column, var] : columns) record_vars.SetValueAt(var, data.ValueView(column));
    const std::string sql = record_vars.Substitute(fQuery, '\'');
    if (fWriteSection) {
      TSaDs& query = dm.OpenQuery(sql, false);
      writer.AddDataSet(query);
      query.Close();
    } else {
      dm.ExecSql(sql, true);
    }
    if (count % kProgressRecords == 0) host.ReportProgress(TProgressSender::SectionTask);
  }
  if (fWriteSection) writer.GetText();  // closes the section on the output
}

void TStSectionParseSql::CheckSection(TCsvData& data) {
  const bool valid = data.RecordCount() == 1 && data.ColumnCount() == 1 && data.ColumnName(0) == "result";
  if (!valid)
    LogFmt("Invalid section format \"%s\"", {fSection}, 0, 1);
  else if (data.ValueView(0) == "ok")
    Log("Ok");
  else
    LogFmt("Section contains result \"%s\"", {OutsideData(data.ValueView(0))});
}
