/*
 * Builds one confirmation from a head, one piece per item and a tail, sends it through the base
 * class and checks the answer field by field. The caller adds the items and sets TransCode before
 * Execute, because both go into the text and TransCode is compared again with the answer. When a
 * check fails, ReportSession adds the items and the texts of both exchanges to the alerts.
 */
#include "bookfeedsvc/rConfirmReceived.h"

#include <exception>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/KESTOGwFuncs.h"
#include "bookfeedsvc/KestoXml.h"
#include "bookfeedsvc/rAvailJobs.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivRegOptions.h"
#include "kivlib/kivUtils.h"
#include "vcl/Format.h"

TConfirmReceivedRequest::TConfirmReceivedRequest(TAvailJobsRequest* owner) : TBaseKestoRequest(owner) {
  Log("TConfirmReceivedRequest.Create");
  if (!LoadResourceText("XML_R_C_S", HeadTemplate, false) || !LoadResourceText("XML_R_C_J", JobTemplate, false) ||
      !LoadResourceText("XML_R_C_F", TailTemplate, false))
    throw vcl::Exception("Unable to load query template");
  RequestDumpName = "C";
  ResponseDumpName = "D";
}

bool TConfirmReceivedRequest::AddItem(TConfirmItem item) {
  Items.push_back(std::move(item));
  return true;
}

bool TConfirmReceivedRequest::Execute() {
  // Assigned rather than appended, so a repeated Execute starts from a fresh text. Without items
  // the head is followed directly by the tail, and this empty confirmation is sent as well.
  Request = FillRequestTemplate(HeadTemplate, TransCode, 0);
  for (const TConfirmItem& item : Items)
    Request += FillJobTemplate(JobTemplate, item.JobID, item.ResultAction, item.ErrorCode, item.ErrorDesc);
  Request += TailTemplate;
  return TBaseKestoRequest::Execute();
}

std::string TConfirmReceivedRequest::CheckAnswer() {
  pugi::xml_document document;
  if (!LoadResponse(document)) return "Unable to load XML data (possible invalid XML)";
  try {
    // An exception while the fields are read becomes an error text, so CheckResponse reports it
    // with the whole session instead of letting it escape to the owner.
    return CheckAnswerOf(document.document_element());
  } catch (const std::exception& e) {
    LogException(e);
    return "Unable to parse received XML data (possible invalid XML)";
  }
}

std::string TConfirmReceivedRequest::CheckAnswerOf(const pugi::xml_node& root) {
  const std::string supplier = ChildText(root, "supplier");
  const std::string request = ChildText(root, "Request");
  const std::string result = ChildText(root, "Result");
  const std::string code = ChildText(root, "ErrorCode");
  const std::string desc = ChildText(root, "ErrorDesc");
  const std::string trans_code = ChildText(root, "TransCode");
  // The supplier is tested first and exactly, case included. An answer without any of the fields,
  // such as "<refused/>", is therefore reported as an invalid supplier with an empty name.
  if (supplier != RegOptions->GetString("KestoSupplier"))
    return vcl::Format("ERROR: Invalid Supplier=\"%s\"", {supplier});
  if (request != "TransactionProcessed") return vcl::Format("ERROR: Invalid Request=\"%s\"", {request});
  if (result != "OK") return vcl::Format("ERROR: Invalid Result=\"%s\"", {result});
  if (code != "0") return vcl::Format("ERROR: Invalid ErrorCode=\"%s\"", {code});
  if (desc != "NA") return vcl::Format("ERROR: Invalid ErrorDesc=\"%s\"", {desc});
  if (trans_code != TransCode)
    return vcl::Format("ERROR: ERROR: Transaction Code do not match, original: \"%s\", returned: \"%s\"\r\n",
                       {TransCode, trans_code});
  return "";
}

// Texts A and B belong to the owner's exchange, C and D to this one. Without an owner the first
// two are added empty, so the report keeps its shape.
void TConfirmReceivedRequest::ReportSession() {
  AlertEmail->AddAlert(SessionReport(Items), "Jobs in current session");
  AlertEmail->AddAlert(MaskPassword(Owner != nullptr ? Owner->Request : ""), "Request A");
  AlertEmail->AddAlert(Owner != nullptr ? Owner->Response : "", "Response B");
  AlertEmail->AddAlert(MaskPassword(Request), "Request C");
  AlertEmail->AddAlert(Response, "Response D");
}

bool TConfirmReceivedRequest::ProcessResponse() {
  return CheckResponse("Processing Kesto Response - Transaction Processed (D)", [this] { return CheckAnswer(); },
                       [this] { ReportSession(); });
}
