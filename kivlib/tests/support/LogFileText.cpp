/*
 * Splits the content at each CRLF, a last line without one included, and drops the stamp where a
 * line has one.
 */
#include "kivlib/tests/support/LogFileText.h"

namespace testing_gw {

std::string LogFileText(const std::string& content) {
  std::string text;
  for (size_t at = 0; at < content.size();) {
    size_t end = content.find("\r\n", at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    // 19 characters of date and time plus 3 of " - " make 22.
    text += (line.size() > 22 && line.compare(19, 3, " - ") == 0 ? line.substr(22) : line) + "\n";
    at = end + 2;
  }
  return text;
}

}  // namespace testing_gw
