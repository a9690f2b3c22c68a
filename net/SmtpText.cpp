/*
 * Stateless text helpers that check envelope addresses, clean header values, convert a body for
 * DATA and format the mail date.
 */
#include "net/SmtpText.h"

#include <cstdio>
#include <ctime>

namespace net {

bool IsSafeEnvelopeAddress(std::string_view address) {
  for (unsigned char c : address) {
    // Reading bytes as unsigned keeps those from 128 up above the blank, so UTF-8 addresses pass.
    if (c <= ' ' || c == 127 || c == '<' || c == '>') return false;
  }
  return true;
}

std::string StripLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string PrepareDataBody(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 32 + 2);
  bool line_start = true;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      // Skipping the LF of a pair makes CR LF one line break, not two: "a\r\n.b" becomes
      // "a\r\n..b\r\n".
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out += "\r\n";
      line_start = true;
      continue;
    }
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = false;
  }
  // After a line break, or with an empty body, line_start is still true and no extra blank line is
  // added.
  if (!line_start) out += "\r\n";
  return out;
}

std::string FormatMailDate(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm = {};
  gmtime_r(&t, &tm);
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // tm_year counts from 1900, so 124 prints as 2024.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

}  // namespace net
