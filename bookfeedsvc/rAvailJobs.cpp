/*
 * Carries one exchange with the partner from the query to the commit. Execute fills the template
 * and hands over to the base request; ProcessResponse then opens the transaction, has ReadAnswer
 * store the jobs, sends the confirmation and only after that commits or rolls back. The job
 * members (JobID, JobAction, JobSql and the Result ones) are reused for each job, so
 * ProcessRequestList hands the outcome to fConfirm before it takes the next. A rejected job
 * normally costs only itself, whereas EJobUndoFailed ends the whole answer.
 */
#include "bookfeedsvc/rAvailJobs.h"

#include <exception>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/JobMapping.h"
#include "bookfeedsvc/KESTOGwFuncs.h"
#include "bookfeedsvc/KestoXml.h"
#include "bookfeedsvc/dBase.h"
#include "bookfeedsvc/rConfirmReceived.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivRegOptions.h"
#include "kivlib/kivUtils.h"
#include "vcl/Exception.h"
#include "vcl/StrConv.h"

TAvailJobsRequest::TAvailJobsRequest() {
  Log("TAvailJobsRequest.Create", 1);
  if (!LoadResourceText("XML_R_A", Template, false)) {
    LogFmt("TAvailJobsRequest.Create finished (%s)", {ResultWord(false)}, -1);
    throw vcl::Exception("Unable to load query template");
  }
  RequestDumpName = "A";
  ResponseDumpName = "B";
  try {
    LoadJobMapping();
  } catch (const std::exception& e) {
    LogException(e);
    LogFmt("TAvailJobsRequest.Create finished (%s)", {ResultWord(false)}, -1);
    throw;
  }
  LogFmt("TAvailJobsRequest.Create finished (%s)", {ResultWord(true)}, -1);
}

// Defined here because the header only declares TConfirmReceivedRequest, and unique_ptr needs the
// complete type to delete it.
TAvailJobsRequest::~TAvailJobsRequest() {
  Log("TAvailJobsRequest.Destroy");
  fConfirm.reset();
  LogFmt("TAvailJobsRequest.Destroy finished (%s)", {ResultWord(true)});
}

bool TAvailJobsRequest::Execute() {
  Request = FillRequestTemplate(Template, "", RegOptions->GetFloat("LastRun"));
  // Taken before the exchange, not after it, so that the time spent on processing is covered by
  // the next query.
  RequestTime = vcl::Now();
  const bool result = TBaseKestoRequest::Execute();
  if (result)
    RegOptions->SetFloat("LastRun", RequestTime);
  else
    AlertEmail->AddAlert("ERROR: Failed to get jobs", "");
  return result;
}

bool TAvailJobsRequest::ProcessResponse() {
  Log("Processing Kesto Response - Available Jobs (B)", 1);
  bool result = false;
  bool partner_db_down = false;
  try {
    fConfirm = std::make_unique<TConfirmReceivedRequest>(this);
    fConfirm->Dm = Dm;
    fConfirm->Calls = Calls;
    Dm->BeginTrans();
    const std::string error = ReadAnswer(partner_db_down);
    if (!error.empty()) ReportGatewayError(error);
    // A confirmation goes also after an answer with errors, as long as it
    // names its transaction; its list is then empty.
    if (!TransCode.empty()) {
      fConfirm->TransCode = TransCode;
      result = SendConfirmation();
    }
    // After ErrorCode 9004 the exchange counts as successful whatever the confirmation returned,
    // so no alert is added and LastRun moves on. An exception from the confirmation skips this
    // line and still gives false.
    if (partner_db_down) result = true;
  } catch (const std::exception& e) {
    LogException(e);
    result = false;
  }
  try {
    // False when BeginTrans failed or the transaction has already ended; there is then nothing to
    // close.
    if (Dm->InTransaction()) {
      if (result)
        Dm->Commit();
      else
        Dm->Rollback();
    }
  } catch (...) {
    // A failing Commit or Rollback is raised to the caller rather than returned as false.
    LogFmt("Processing Kesto Response - Available Jobs (B) finished (%s)", {ResultWord(false)}, -1);
    throw;
  }
  LogFmt("Processing Kesto Response - Available Jobs (B) finished (%s)", {ResultWord(result)}, -1);
  return result;
}

std::string TAvailJobsRequest::ReadAnswer(bool& partnerDbDown) {
  // The document lives only while the jobs are read: the confirmation is
  // built and sent without it.
  pugi::xml_document document;
  if (!LoadResponse(document)) return "Unable to process XML data (possible invalid XML)";
  const pugi::xml_node root = document.document_element();
  // Read before the checks below, because ProcessResponse confirms even an unusable answer when it
  // has a TransCode.
  TransCode = ChildText(root, "TransCode");
  const std::string request = ChildText(root, "Request");
  if (request != "AvailableJobs") return vcl::Format("Invalid responce request (Request=%s)\r\n", {request});
  const std::string code = ChildText(root, "ErrorCode");
  const std::string desc = ChildText(root, "ErrorDesc");
  const std::string rows = ChildText(root, "RowsReturned");
  if (code == "9004") {
    Log("WARNING: Kesto unable to connect to database, ignoring this error.");
    partnerDbDown = true;
    return "";
  }
  if (code != "0" || desc != "NA")
    return vcl::Format("Invalid responce (ErrorCode=%s, ErrorDesc=%s, TransCode=%s)\r\n", {code, desc, TransCode});
  // A text that is no integer raises; ProcessResponse catches it, sends no confirmation and rolls
  // back.
  RowsReturned = vcl::StrToInt(rows);
  const pugi::xml_node list = root.child("RequestList");
  if (!list) return "Invalid responce, unable to parse RequestList\r\n";
  ProcessRequestList(list);
  return "";
}

bool TAvailJobsRequest::ProcessRequestList(const pugi::xml_node& requestList) {
  Log("Processing <RequestList>", 1);
  int32_t jobs = 0;
  for (pugi::xml_node job = requestList.child("JobDetail"); job; job = job.next_sibling("JobDetail")) ++jobs;
  // A difference only warns: with RowsReturned 3 and two JobDetail elements, both jobs are still
  // processed.
  if (jobs != RowsReturned)
    LogFmt(kRowsMismatchWarning, {RowsReturned, jobs});
  LogFmt("Found %d jobs", {jobs});
  for (pugi::xml_node job = requestList.child("JobDetail"); job; job = job.next_sibling("JobDetail")) {
    // Cleared so that a job for which no statement is built cannot run the previous job's;
    // StoreJob rejects an empty JobSql.
    JobSql.clear();
    JobAction.clear();
    ProcessJob(job);
    fConfirm->AddItem({JobID, JobAction, ResultAction, ResultCode, ResultDesc});
  }
  LogFmt("Processing <RequestList> finished (%s)", {ResultWord(true)}, -1);
  return true;
}

void TAvailJobsRequest::ProcessJob(const pugi::xml_node& job) {
  JobID = ChildText(job, "JobID");
  JobAction = ChildText(job, "Action");
  LogFmt("Parsing Job JobID=%s, Action=%s", {OutsideData(JobID), OutsideData(JobAction)}, 1);
  SetResult("0", "NA");
  bool stored = false;
  try {
    // When MapJob returns false, StoreJob is skipped and the result stays "0", so the job is
    // confirmed with "O" though no row was written.
    stored = MapJob(job) && StoreJob();
  } catch (const EJobUndoFailed&) {
    LogFmt("Parsing Job JobID=%s finished (%s)", {OutsideData(JobID), ResultWord(false)}, -1);
    throw;
  } catch (const std::exception& e) {
    // An abort or a conversion failure has set the result already.
    if (ResultCode == "0") SetResult("8004", e.what());
  }
  LogFmt("Parsing Job JobID=%s finished (%s)", {OutsideData(JobID), ResultWord(stored)}, -1);
}

// With `highest` 0, "A" gives version 1 and "E" or "D" is rejected with 8001; with `highest` 3,
// "A" is rejected with 8004 and "E" or "D" gives version 4. Any other action is rejected.
int32_t TAvailJobsRequest::JobVersion(int32_t highest) {
  const auto reject = [&](const std::string& code, const std::string& description, const std::string& alert,
                          const std::string& title) {
    SetResult(code, description);
    AlertEmail->AddAlert(alert, title);
    // Ends this job only: ProcessJob catches it and keeps the code set above, since that is no
    // longer "0".
    throw vcl::EAbort("Operation aborted");
  };
  if (JobAction == "A") {
    if (highest <= 0) return 1;
    Log("WARNING: Rejecting this job");
    reject("8004", "Job with the same JobID already added, cannot accept Action Assigned(A) for existing jobs",
           vcl::Format("Cannot add new JobID \"%s\" because this JobID already added to dorvik.kesto_booking, "
                       "Kesto transaction code: \"%s\"",
                       {JobID, TransCode}),
           "New job cannot be added");
  }
  if (JobAction == "E" || JobAction == "D") {
    if (highest > 0) return highest + 1;
    const char* verb = JobAction == "E" ? "amend" : "cancel";
    reject("8001", "JobID not found",
           vcl::Format("Cannot find original JobID to %s JobID \"%s\", Kesto transaction code: \"%s\"",
                       {verb, JobID, TransCode}),
           JobAction == "E" ? "Amend - JobID not found" : "Cancel - JobID not found");
  }
  reject("8004", vcl::Format("Invalid Action: \"%s\"", {JobAction}),
         vcl::Format("Invalid Action: \"%s\" JobID \"%s\", Kesto transaction code: \"%s\"", {JobAction, JobID, TransCode}),
         "Invalid Job Action");
  return 0;  // not reached
}

bool TAvailJobsRequest::StoreJob() {
  if (JobSql.empty()) {
    SetResult("8004", "Unable to create insert statement");
    return false;
  }
  std::string error;
  if (ExecuteJobSql(error)) {
    SetResult("0", "NA");
    Log("Booking inserted successfully");
    return true;
  }
  // Returned as false, not raised, so the remaining jobs of the answer are still processed.
  SetResultFmt("8004", "Unable to insert booking record (%s)", {error});
  return false;
}

bool TAvailJobsRequest::SendConfirmation() {
  Log("Sending confirmation", 1);
  bool result = false;
  try {
    result = fConfirm->Execute();
  } catch (...) {
    // Released on both ways out, so the confirmation's item list is not carried past this one
    // sending.
    fConfirm.reset();
    Log("Sending confirmation finished ", -1);
    throw;
  }
  fConfirm.reset();
  Log("Sending confirmation finished ", -1);
  return result;
}

void TAvailJobsRequest::SetResult(const std::string& code, const std::string& description) {
  ResultCode = code;
  if (code == "0") {
    ResultAction = "O";
    ResultDesc = "NA";
    return;
  }
  ResultAction = "X";
  ResultDesc = description.empty() ? "Unknown error" : description;
  LogFmt("WARNING: Failed to process returning JobErrorDesc: \"%s\"", {OutsideData(ResultDesc)});
}

void TAvailJobsRequest::SetResultFmt(const std::string& code, std::string_view format, vcl::FormatArgs args) {
  SetResult(code, vcl::Format(format, args));
}
