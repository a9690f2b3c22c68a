// The SMTP client as the tests use it: aimed at a loopback sink, with a
// fixed time for its Date header, its time-outs on `clock`, and every trace
// line collected.
#pragma once

#include <chrono>
#include <string>

#include "net/SmtpClient.h"
#include "platform/clock.h"
#include "testing/SmtpSink.h"

namespace net_test {

inline constexpr char kUser[] = "gwuser";
inline constexpr char kPassword[] = "S3cret-pa55";

struct Client {
  explicit Client(const testing_gw::SmtpSink& sink, plat::Clock& clock = plat::SystemClock())
      : smtp(clock) {
    using namespace std::chrono_literals;
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(sink.port());
    smtp.SetHeloName("gw01");
    smtp.SetConnectTimeout(5s);
    smtp.SetReplyTimeout(5s);
    smtp.SetUserName(kUser);
    smtp.SetPassword(kPassword);
    smtp.SetClock([] { return std::chrono::system_clock::from_time_t(1734409620); });
    smtp.SetOnDisplay([this](const std::string& line) {
      trace += line + "\n";
      ++trace_lines;
    });
  }
  net::SmtpClient smtp;
  std::string trace;
  size_t trace_lines = 0;
};

}  // namespace net_test
