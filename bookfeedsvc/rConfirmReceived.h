// The confirmation of one available-jobs answer: tells the partner, job by
// job, whether it was stored. The available-jobs request creates it, adds
// one item per job, sets the answer's transaction code and sends it; its
// database work is committed only when this confirmation was accepted.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "bookfeedsvc/ConfirmItem.h"
#include "bookfeedsvc/rBase.h"

class TConfirmReceivedRequest : public TBaseKestoRequest {
 public:
  // Raises "Unable to load query template" when a template is missing.
  explicit TConfirmReceivedRequest(TAvailJobsRequest* owner);

  bool AddItem(TConfirmItem item);
  void ClearItems() { Items.clear(); }

  // The request (head, one JobDetail per item, tail) sent with retries.
  bool Execute() override;
  // True when the answer names our supplier, "TransactionProcessed", "OK",
  // ErrorCode "0", ErrorDesc "NA" and the transaction code sent. Otherwise
  // the error, the answer and the session (the items, then the four texts
  // of the exchange, passwords masked) are added as alerts.
  bool ProcessResponse() override;

  std::string HeadTemplate;
  std::string JobTemplate;
  std::string TailTemplate;
  std::vector<TConfirmItem> Items;
  std::string TransCode;  // of the available-jobs answer, set before sending

 private:
  // The first check the answer fails, "" when it passes them all.
  std::string CheckAnswer();
  std::string CheckAnswerOf(const pugi::xml_node& root);
  void ReportSession();
};
