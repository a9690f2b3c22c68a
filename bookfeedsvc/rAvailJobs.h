// The first request of every cycle: asks the partner for the jobs changed
// since LastRun, stores each job of the answer as a new version of rows in
// dorvik.kesto_booking and its passenger and via tables (all in one
// transaction), confirms every job's outcome to the partner, and commits
// only when the partner accepted that confirmation; then LastRun moves on
// to the moment the request was built.
//
// How a job becomes rows is the job mapping's: in the later build the
// field-mapping file (JobMapping.h), whose statements for a job run inside
// a savepoint, so a job that fails part-way leaves no row behind; in the
// earlier build (earlier/JobMapping.cpp) a mapping fixed in the program
// that writes the main booking row only. Every partner value reaches SQL
// as a literal made by TSqlBuilder; a job that cannot be stored is
// reported "X" with its code and description.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "bookfeedsvc/rBase.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

class TConfirmReceivedRequest;

// The rows of a failed job could not be undone: the database may have
// dropped the whole transaction with them, so no job of the answer can be
// reported as stored and the whole answer fails.
VCL_DECLARE_EXCEPTION(EJobUndoFailed, vcl::Exception);

class TSqlBuilder;
struct TJobConfig;

class TAvailJobsRequest : public TBaseKestoRequest {
 public:
  // Loads the request template and the job mapping. Raises "Unable to load
  // query template" without the template, and the mapping's error (logged)
  // when the mapping file cannot be read or used (the later build).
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
  std::unique_ptr<TJobConfig> JobConfig;  // the later build's mapping, held for this cycle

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
  // The version the job's rows get by its Action and `highest`, the highest
  // version stored; a job that cannot be taken gets its result and an
  // alert, and ends with EAbort.
  int32_t JobVersion(int32_t highest);
  // Runs JobSql (ExecuteJobSql): true when it went in; otherwise the job
  // gets "8004".
  bool StoreJob();
  bool SendConfirmation();

  // The job mapping: JobMapping.cpp in the later build,
  // earlier/JobMapping.cpp in the earlier one.
  //
  // Reads what the mapping needs when the request is made.
  void LoadJobMapping();
  // Builds JobSql for the job, with the job's version; false when the job
  // is to be confirmed as it stands without a row written. A value that
  // does not convert sets the job's result and raises.
  bool MapJob(const pugi::xml_node& job);
  // Logs and runs JobSql; false with the database's error in `error`, and
  // none of the job's rows left behind.
  bool ExecuteJobSql(std::string& error);
  // The warning when RowsReturned and the number of JobDetail elements
  // differ (two %d).
  static const std::string_view kRowsMismatchWarning;
};
