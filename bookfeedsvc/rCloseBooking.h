// The close-booking step of a cycle: reports the prices of the finished
// partner jobs of dorvik.booking that have not been reported yet, one
// CloseBooking request per job, and marks each job the partner accepted
// (kesto_priced_ind 'Y'). A job whose report fails stays unmarked and is
// reported again in the next cycle.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bookfeedsvc/rBase.h"

class TCloseBookingRequest : public TBaseKestoRequest {
 public:
  // Raises "Unable to load query templates" when a template is missing.
  TCloseBookingRequest();
  ~TCloseBookingRequest() override;

  // Selects the priced jobs and prepares one request text each into
  // Requests. Returns the number of rows, -1 when there is none. A job
  // whose prices cannot be read is left out with an alert.
  int PrepareRequests();
  // Sends the prepared requests in order and marks each accepted job. False
  // when the step ended early on an error (the jobs left are sent in the
  // next cycle). Mails the collected alerts at the end.
  bool Execute() override;
  // True when the answer is "CloseBooking" with ErrorDesc "NA" for the job
  // and the action sent.
  bool ProcessResponse() override;

  std::string Template;
  std::string SelectSql;
  std::string UpdateSql;
  std::string CurrentJobID;
  std::string CurrentAction;
  std::vector<std::pair<std::string, std::string>> Requests;  // job number, request text

 private:
  void SendAll();
  std::string CheckAnswer();
  // Marks CurrentJobID as reported, in a transaction of its own.
  void MarkReported();
};
