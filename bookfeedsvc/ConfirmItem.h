// The outcome of one partner job as the confirmation reports it, and the
// report of a session's jobs that goes into the alert mail when the
// partner refuses the confirmation. The report below is the later build's;
// the earlier build's (earlier/ConfirmItem.cpp), whose items carry four
// texts, takes its place there.
#pragma once

#include <string>
#include <vector>

struct TConfirmItem {
  std::string JobID;         // the partner's job id
  std::string Action;        // the partner's action: "A", "E" or "D" (not in the earlier report)
  std::string ResultAction;  // "O" stored, "X" not stored
  std::string ErrorCode;     // "0", "8001" or "8004"
  std::string ErrorDesc;     // "NA" or what went wrong
};

// "Found <n> jobs" CR LF, then one line per item: "JobID: <id>, Action:
// <action> - after processing Action: <result action>, ErrorCode: <code>,
// ErrorDesc: <description>" CR LF.
std::string SessionReport(const std::vector<TConfirmItem>& items);
