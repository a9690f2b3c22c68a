// The first request of every cycle: asks the partner for the jobs changed
// since LastRun, stores each job of the answer as a new version of rows in
// dorvik.kesto_booking and its passenger and via tables (all in one
// transaction), confirms every job's outcome to the partner, and commits
// only when the partner accepted that confirmation; then LastRun moves on
// to the moment the request was built.
//
// A job is mapped to rows by the field-mapping file (JobMapping.h). Every
// partner value reaches SQL as a literal made by TSqlBuilder; each job's
// statements run inside a savepoint, so a job that fails part-way leaves no
// row behind and is reported "X" with its code and description.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

#include "bookfeedsvc/rBase.h"
#include "vcl/DateTime.h"
#include "vcl/Format.h"

class TConfirmReceivedRequest;
class TSqlBuilder;
struct TJobConfig;

class TAvailJobsRequest : public TBaseKestoRequest {
 public:
  // Loads the request template and the job mapping. Raises "Unable to load
  // query template" without the template, and the mapping's error (logged)
  // when the mapping file cannot be read or used.
  TAvailJobsRequest();
  ~TAvailJobsRequest() override;

  // Sends the request for the jobs since LastRun; true when the answer was
  // processed, its jobs committed and LastRun moved on. False adds the
  // alert "ERROR: Failed to get jobs". A failure of the partner call is
  // raised (Send).
  bool Execute() override;
  bool ProcessResponse() override;

  std::string Template;
  std::unique_ptr<TConfirmReceivedRequest> fConfirm;
  vcl::TDateTime RequestTime = 0;
  std::string TransCode;
  int32_t RowsReturned = 0;
  std::unique_ptr<TJobConfig> JobConfig;  // the mapping, held for this cycle

  // The job being processed.
  std::string JobSql;
  std::string JobID;
  std::string JobAction;
  std::string ResultAction;  // "O" or "X"
  std::string ResultCode;    // "0", "8001" or "8004"
  std::string ResultDesc;    // "NA" or what went wrong

  // Code "0": action "O" and "NA". Any other: action "X" and the
  // description ("Unknown error" when empty), logged as a warning.
  void SetResult(const std::string& code, const std::string& description);
  void SetResultFmt(const std::string& code, std::string_view format, vcl::FormatArgs args);

 private:
  // Reads the answer and stores its jobs; the error text when it is not an
  // answer to use. `partnerDbDown` is set for ErrorCode 9004.
  std::string ReadAnswer(bool& partnerDbDown);
  bool ProcessRequestList(const pugi::xml_node& requestList);
  // One JobDetail: mapped, versioned and stored; its outcome in ResultCode.
  void ProcessJob(const pugi::xml_node& job);
  // Builds JobSql for the job by the mapping (JobMapping.cpp).
  void MapJob(const pugi::xml_node& job);
  // The version the job's rows get by its Action and the highest version
  // stored; a job that cannot be taken gets its result and an alert, and
  // ends with EAbort.
  int32_t JobVersion();
  // Runs JobSql inside a savepoint: true when every statement went in;
  // otherwise none of them stays and the job gets "8004".
  bool StoreJob();
  bool SendConfirmation();
};
