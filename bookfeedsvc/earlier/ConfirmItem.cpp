// The earlier build's session report: four texts per item, the partner's
// action left out, and no line end after the count.
#include "bookfeedsvc/ConfirmItem.h"

#include "vcl/Format.h"

std::string SessionReport(const std::vector<TConfirmItem>& items) {
  std::string report = vcl::Format("Found %d jobs", {items.size()});
  for (const TConfirmItem& item : items)
    report += vcl::Format("JobID: %s, Action: %s after processing ErrorCode: %s, ErrorDesc: %s\r\n",
                          {item.JobID, item.ResultAction, item.ErrorCode, item.ErrorDesc});
  return report;
}
