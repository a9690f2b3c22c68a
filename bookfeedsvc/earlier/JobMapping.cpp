// The job mapping of the earlier build: fixed in the program
// (KestoGwConsts.h), one row of dorvik.kesto_booking per job and no
// passenger or via rows. A new job whose id is stored once with exactly
// the same values is confirmed without being written again.
#include <exception>

#include "bookfeedsvc/KESTOGwFuncs.h"
#include "bookfeedsvc/KestoXml.h"
#include "bookfeedsvc/SqlBuilder.h"
#include "bookfeedsvc/dBase.h"
#include "bookfeedsvc/earlier/KestoGwConsts.h"
#include "bookfeedsvc/earlier/PickupDateTime.h"
#include "bookfeedsvc/rAvailJobs.h"
#include "kivlib/kivLogs.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

constexpr char kStampFormat[] = "yyyy-mm-dd hh:nn:ss.zzz";

// What every row's LastChanged holds; the partner's element is not read.
const vcl::TDateTime kLastChanged = vcl::EncodeDate(2004, 1, 1);

int32_t IntegerOf(TAvailJobsRequest& job, const char* name, const std::string& text) {
  const std::string trimmed = vcl::Trim(text);
  int32_t number = 0;
  if (!trimmed.empty() && !TryDecimalToInt(trimmed, number)) {
    job.SetResultFmt("8004", "Unable to convert %s from \"%s\"", {name, trimmed});
    throw vcl::EConvertError(vcl::Format("'%s' is not a valid integer value", {trimmed}));
  }
  return number;
}

double FloatOf(TAvailJobsRequest& job, const char* name, const std::string& text) {
  const std::string trimmed = vcl::Trim(text);
  double number = 0;
  if (!trimmed.empty() && !vcl::TryStrToFloat(trimmed, number)) {
    job.SetResultFmt("8004", "Unable to convert %s from \"%s\"", {name, trimmed});
    throw vcl::EConvertError(vcl::Format("'%s' is not a valid floating point value", {trimmed}));
  }
  return number;
}

vcl::TDateTime PickupOf(TAvailJobsRequest& job, const pugi::xml_node& detail) {
  const std::string date = ChildText(detail, "PickupDate");
  const std::string time = ChildText(detail, "PickupTime");
  try {
    return ParsePickupDateTime(date, time);
  } catch (const std::exception&) {
    job.SetResultFmt("8004", "Unable to convert PickupDate: \"%s\" and PickupTime: \"%s\"", {date, time});
    throw;
  }
}

// A builder set up for the fixed mapping: nothing is null but the nullable
// elements' zero or empty values; a null in the condition is "col" IS NULL.
void SetUpBuilder(TSqlBuilder& builder) {
  builder.SetIntZeroIsNull(false);
  builder.SetFloatZeroIsNull(false);
  builder.SetEmptyStrIsNull(false);
  builder.SetSeparator(" and ");
  builder.SetCondFormat("%s=%s");
  for (const auto& [name, column] : JobColumnRenames) builder.NameMap().SetValue(name, column);
  for (std::string_view name : JobNullableFields) builder.NullableNames().Add(std::string(name));
  builder.Clear();
}

// For a new job whose id is stored already: true when it is stored once
// with exactly the values of `condition`, so it needs no row.
bool StoredIdentically(TdmBase& dm, int32_t highest, const std::string& condition) {
  Log("WARNING: Strange... Job already added...");
  if (highest > 1) {
    Log("WARNING: Kesto Sending identical JobID to the JobID already in dorvik.kesto_booking");
    Log("WARNING: There are more than one version of this job, cannot handle it correctly");
    Log("WARNING: Rejecting this job");
    return false;
  }
  Log("WARNING: There is only one version of this Job");
  if (dm.Scalar(vcl::Format("select count(*) from dorvik.kesto_booking where %s", {condition})) != "1") {
    Log("WARNING: Kesto Sending NOT identical job to the job already in dorvik.kesto_booking");
    return false;
  }
  Log("WARNING: Kesto Sending identical job to the job already in dorvik.kesto_booking");
  Log("WARNING: do not inserting this job again, simply confirming that job added");
  return true;
}

}  // namespace

const std::string_view TAvailJobsRequest::kRowsMismatchWarning =
    "WARNING: kesto responce RowsReturned=%d, do not match JobDetails=%d";

void TAvailJobsRequest::LoadJobMapping() {}

bool TAvailJobsRequest::MapJob(const pugi::xml_node& job) {
  TSqlBuilder builder;
  SetUpBuilder(builder);
  for (const char* name : JobStringFields) builder.AddStr(name, ChildText(job, name), true);
  for (const char* name : JobIntegerFields) builder.AddInt(name, IntegerOf(*this, name, ChildText(job, name)));
  for (const char* name : JobFloatFields) builder.AddFloat(name, FloatOf(*this, name, ChildText(job, name)));
  builder.AddStr("PickupDateTime", vcl::FormatDateTime(kStampFormat, PickupOf(*this, job)), true);
  builder.AddStr("LastChanged", vcl::FormatDateTime(kStampFormat, kLastChanged), true);
  const int32_t highest = Dm->MaxJobVersion(JobID);
  if (JobAction == "A" && highest > 0 && StoredIdentically(*Dm, highest, builder.Condition())) {
    SetResult("0", "NA");
    return false;
  }
  builder.AddInt("JobVersion", JobVersion(highest));
  AddAuditFields(builder);
  JobSql = vcl::Format("insert into dorvik.kesto_booking (%s) values(%s)", {builder.Columns(), builder.Values()});
  return true;
}

bool TAvailJobsRequest::ExecuteJobSql(std::string& error) {
  LogFmt("Executing \"%s\"", {OutsideData(JobSql)});
  if (Dm->Execute(JobSql)) return true;
  error = Dm->LastError();
  return false;
}
