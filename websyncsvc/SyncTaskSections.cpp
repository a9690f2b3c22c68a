// "section_sql", "section_sql_section" and "section_check": the sections of
// the site's answer applied to the database record by record.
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
  // Set in the body because a derived constructor cannot initialise a base class's member in its
  // own initialiser list.
  fWriteSection = true;
}

TStSectionCheck::TStSectionCheck(TSyncProcBase& process, const TSyncTaskConfig& config)
    : TStSectionParseSql(process, config) {
  fCheckOnly = true;
}

// The return value says only that the task started, so it is true even when the work failed. The
// outcome travels through SetDone, which has already run by the time this returns.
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
  // One writer serves the whole loop, so the rows of every record's query gather in a single
  // section.
  TSectionData writer(fSection, fEncode);
  writer.OnProgress = [&host](TSectionData&) { host.ReportProgress(TProgressSender::SectionData); };
  TStringParams record_vars;
  if (data.RecordCount() == 0)
    Log("No records");
  else
    LogFmt("Found %d records, executing for every record %s", {data.RecordCount(), fQuery});
  // Column names come from the site: only plain names become variables,
  // the others are logged once and left out.
  std::vector<int> columns;
  // The empty value is a placeholder: this call is made for its check of the name, and the loop
  // clears record_vars before filling in real values.
  for (int column = 0; column < data.ColumnCount(); ++column)
    if (SetDelimitedVar(record_vars, data.ColumnName(column), "")) columns.push_back(column);
  TdmBase& dm = host.DataModule();
  // Counting from 1 puts the first progress report after record 1000, not after the first record.
  for (int count = 1; !data.Eof(); data.Next(), ++count) {
    record_vars.Clear();
    for (int column : columns)
      record_vars.SetValue("#" + data.ColumnName(column) + "#", data.Value(column));
    // Substitute adds the quotes itself and doubles those inside a value: O'Brien goes in as
    // 'O''Brien' and an empty value as null. The configured query must therefore not put quotes
    // round its #column# names.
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
  // Written only after the last record, so an exception midway leaves the output as it was.
  // Statements already run for earlier records are not undone here.
  if (fWriteSection) fProcess.OutData() << writer.GetStream().str();
}

// Whatever it finds is only logged; Execute reports success once this returns.
void TStSectionParseSql::CheckSection(TCsvData& data) {
  // The counts are tested first, so column 0 is asked for only when it exists.
  const bool valid = data.RecordCount() == 1 && data.ColumnCount() == 1 && data.ColumnName(0) == "result";
  if (!valid)
    LogFmt("Invalid section format \"%s\"", {fSection}, 0, 1);
  else if (data.Value(0) == "ok")
    Log("Ok");
  else
    LogFmt("Section contains result \"%s\"", {data.Value(0)});
}
