/*
 * Builds the report in one string, in the order of the items; an empty list gives just "Found 0
 * jobs" and CR LF.
 */
#include "bookfeedsvc/ConfirmItem.h"

#include "vcl/Format.h"

std::string SessionReport(const std::vector<TConfirmItem>& items) {
  std::string report = vcl::Format("Found %d jobs\r\n", {items.size()});
  for (const TConfirmItem& item : items)
    report += vcl::Format("JobID: %s, Action: %s - after processing Action: %s, ErrorCode: %s, ErrorDesc: %s\r\n",
                          {item.JobID, item.Action, item.ResultAction, item.ErrorCode, item.ErrorDesc});
  return report;
}
