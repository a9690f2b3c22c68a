/*
 * Reports the prices of closed jobs to the partner and marks the accepted ones in the database.
 * Execute reads all rows into Requests within one transaction, ends it, and only then lets SendAll
 * work through the list. For each job SendAll sets Request, CurrentJobID and CurrentAction,
 * against which CheckAnswer compares the answer; MarkReported uses CurrentJobID too, so these must
 * not change until the job is done.
 */
#include "bookfeedsvc/rCloseBooking.h"

#include <exception>

#include "ado/query.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/KESTOGwFuncs.h"
#include "bookfeedsvc/KestoXml.h"
#include "bookfeedsvc/SqlBuilder.h"
#include "bookfeedsvc/dBase.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/Quoting.h"

namespace {

// The update's value places as the template writes them, and as the
// literals go in.
constexpr char kQuotedPlace[] = "'%s'";

// `sql` with each '%s' taking the next value as an SQL literal.
std::string FillLiterals(std::string sql, std::initializer_list<std::string_view> values) {
  // The search goes on behind the literal just inserted, so a '%s' inside a value is not taken for
  // a place. With the values Y and K-1, "a = '%s' where b = '%s'" becomes "a = 'Y' where b =
  // 'K-1'". Values beyond the last place are ignored.
  size_t at = 0;
  for (std::string_view value : values) {
    at = sql.find(kQuotedPlace, at);
    if (at == std::string::npos) break;
    const std::string literal = vcl::QuotedStr(value);
    // Replaces the template's own quotes as well, since QuotedStr brings its own; sizeof counts
    // the closing null, hence the minus one, which gives 4 characters.
    sql.replace(at, sizeof(kQuotedPlace) - 1, literal);
    at += literal.size();
  }
  return sql;
}

}  // namespace

TCloseBookingRequest::TCloseBookingRequest() {
  Log("TCloseBookingRequest.Create", 1);
  if (!LoadResourceText("XML_R_E", Template, false) || !LoadResourceText("SQL_CLOSE_BOOKING", SelectSql, true) ||
      !LoadResourceText("SQL_CLOSE_BOOKING_UPDATE", UpdateSql, true)) {
    LogFmt("TCloseBookingRequest.Create finished (%s)", {ResultWord(false)}, -1);
    throw vcl::Exception("Unable to load query templates");
  }
  RequestDumpName = "E";
  ResponseDumpName = "F";
  LogFmt("TCloseBookingRequest.Create finished (%s)", {ResultWord(true)}, -1);
}

TCloseBookingRequest::~TCloseBookingRequest() {
  Log("TCloseBookingRequest.Destroy");
  Requests.clear();
  LogFmt("TCloseBookingRequest.Destroy finished (%s)", {ResultWord(true)});
}

int TCloseBookingRequest::PrepareRequests() {
  LogFmt("Executing \"%s\"", {SelectSql});
  ado::Query& query = Dm->OpenQuery(SelectSql, false);
  // Closes the query on every way out, including the early return for no rows and an exception
  // from a field.
  struct Closer {
    ado::Query& fQuery;
    ~Closer() { fQuery.Close(); }
  } closer{query};
  LogFmt("Done: %d rows selected", {Dm->LastRecordCount()});
  // Emptied before the row count is tested, so a run that finds nothing cannot send the requests
  // of an earlier one again.
  Requests.clear();
  if (Dm->LastRecordCount() <= 0) return -1;
  // Filled once, as this part does not depend on the row; each job then fills its own copy.
  const std::string head = FillRequestTemplate(Template, "", 0);
  for (; !query.Eof(); query.Next()) {
    // Read outside the inner try because the alert below needs it; a failure here ends the whole
    // preparation, not just this row.
    const std::string job = query.FieldByName("kesto_job_id").AsString();
    TCloseAmounts amounts;
    try {
      amounts.OriginalQuote = query.FieldByName("OriginalQuote").AsFloat();
      amounts.ExtWaiting = query.FieldByName("ExtWaiting").AsFloat();
      amounts.ExtParking = query.FieldByName("ExtParking").AsFloat();
      amounts.ExtPhone = query.FieldByName("ExtPhone").AsFloat();
    } catch (const std::exception& e) {
      // A report with part of the price would be taken as the price.
      LogExceptionFmt(e, "Failed to get field value ", {});
      AlertEmail->AddAlert(vcl::Format("CloseBooking of JobID \"%s\" not sent: its prices cannot be read (%s)",
                                       {job, e.what()}),
                           "");
      continue;
    }
    const std::string text = FillCloseTemplate(FillJobTemplate(head, job, "C", "", ""), "", amounts);
    Requests.emplace_back(job, text);
  }
  // Counts the rows selected, not the requests prepared: three rows with one unreadable price give
  // 3, while Requests holds two.
  return Dm->LastRecordCount();
}

bool TCloseBookingRequest::Execute() {
  bool result = false;
  try {
    Log("Looking for closed jobs");
    Dm->BeginTrans();
    int found = -1;
    try {
      found = PrepareRequests();
    } catch (...) {
      // Only a select has run, so the commit merely ends the transaction before the error goes on.
      Dm->Commit();
      throw;
    }
    Dm->Commit();
    LogFmt("Found %d closed jobs", {found});
    // Runs after the commit, so no transaction stays open while the partner is awaited and
    // MarkReported can begin its own. An exception in here ends the step, but jobs already marked
    // stay marked.
    SendAll();
    result = true;
  } catch (const std::exception& e) {
    LogException(e);
  }
  // Placed behind the try, so the alerts of a step that failed are mailed too.
  AlertEmail->SendCollected();
  return result;
}

void TCloseBookingRequest::SendAll() {
  const int count = static_cast<int>(Requests.size());
  for (int i = 0; i < count; ++i) {
    Request = Requests[i].second;
    CurrentJobID = Requests[i].first;
    CurrentAction = "C";
    LogFmt("Closing job %d of %d", {i, count});
    // The class name is needed: a plain Execute() would call this class's override, which calls
    // SendAll again without end. False means no answer or a refused one, and the loop goes on to
    // the next job.
    const bool accepted = TBaseKestoRequest::Execute();
    LogFmt("Closing job %d finished (%s)", {i, ResultWord(accepted)});
    if (accepted)
      MarkReported();
    else
      AlertEmail->AddAlert("Failed to make CloseBooking request\r\nSee log file and dumps to get more information", "");
  }
}

void TCloseBookingRequest::MarkReported() {
  // The order of the values has to follow the places in the template: the indicator first, then
  // the job number.
  const std::string sql = FillLiterals(UpdateSql, {"Y", CurrentJobID});
  Dm->BeginTrans();
  try {
    LogFmt("Executing \"%s\"", {OutsideData(sql)});
    if (Dm->Execute(sql)) {
      Dm->Commit();
      return;
    }
    LogFmt("ERROR: %s", {OutsideData(Dm->LastError())});
  } catch (const std::exception& e) {
    LogException(e);
  }
  // Reached when the update fails or anything above raises; a successful commit has already
  // returned. The error is logged but not passed on, so the remaining jobs are still sent.
  Dm->Rollback();
}

// Gives the first fault found, and the order matters: the kind of answer is settled before its
// fields are trusted, and the partner's own error comes before a mismatch of job or action, which
// it may well explain.
std::string TCloseBookingRequest::CheckAnswer() {
  pugi::xml_document document;
  if (!LoadResponse(document)) return "Unable to process XML data (possible invalid XML)";
  const pugi::xml_node root = document.document_element();
  const std::string request = ChildText(root, "Request");
  const std::string code = ChildText(root, "ErrorCode");
  const std::string desc = ChildText(root, "ErrorDesc");
  const std::string job = ChildText(root, "JobID");
  const std::string action = ChildText(root, "Action");
  if (request != "CloseBooking") return "Invalid responce, unable to parse\r\n";
  // The description alone decides; the code is only quoted in the message.
  if (desc != "NA") return vcl::Format("ERROR: Kesto returned error: Code: \"%s\", Description: \"%s\"\r\n", {code, desc});
  if (job != CurrentJobID)
    return vcl::Format("ERROR: Kesto returned different JobID: JobIDSent: \"%s\", JobIDReceived: \"%s\"\r\n",
                       {CurrentJobID, job});
  if (action != CurrentAction)
    return vcl::Format(
        "ERROR: Kesto returned different Action code: JobID: \"%s\", ActionSent: \"%s\", ActionReceived: \"%s\"\r\n",
        {CurrentJobID, CurrentAction, action});
  return "";
}

bool TCloseBookingRequest::ProcessResponse() {
  return CheckResponse("Processing Kesto Response - Close Processed (F)", [this] { return CheckAnswer(); });
}
