// A log file as the tests read it: its lines without their time stamps.
#pragma once

#include <string>

namespace testing_gw {

// `content`, the bytes of a log file, as its lines each without the time
// stamp and " - " that begin it (the indent TABs kept), each followed by
// "\n".
std::string LogFileText(const std::string& content);

}  // namespace testing_gw
