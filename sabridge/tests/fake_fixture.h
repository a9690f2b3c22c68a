// A connection opened through the bridge on the recording fake.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sabridge/connection.h"
#include "sabridge/sabridge.h"
#include "sabridge/tests/fake_client.h"

namespace sabridge_test {

using Lines = std::vector<std::string>;

// What the event callbacks received.
struct EventLog {
  std::vector<std::string> lines;
  // Returned by LogEvent for each event, so a test can choose the callback's reply.
  int answer = 0;
};

// The user value carries the address of an EventLog. A message of type 2, code 1234 and text "hi"
// is logged as "7 type=2 code=1234 text=hi".
inline int32_t LogEvent(intptr_t user, int32_t event, void* data) {
  auto* log = reinterpret_cast<EventLog*>(user);
  std::string line = std::to_string(event);
  if (event == 7) {
    const auto* m = static_cast<const sa_message*>(data);
    // The message text is taken by its length, whereas other events' data is read up to a
    // terminator.
    line += " type=" + std::to_string(m->type) + " code=" + std::to_string(m->code) +
            " text=" + std::string(m->text, m->length);
  } else if (data != nullptr) {
    line += " " + std::string(static_cast<const char*>(data));
  }
  log->lines.push_back(line);
  return log->answer;
}

class FakeConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sa_connect(1, &handle_, "cn1", "uid=u;dbf=x.db", nullptr,
                         reinterpret_cast<intptr_t>(&events_), LogEvent),
              0);
    // Forgets the calls made while connecting, so tests compare only their own.
    fake_.Take();
  }
  void TearDown() override {
    // Closes while fake_ still exists, and before the leak count is taken.
    sa_connect(0, &handle_, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(&events_),
               LogEvent);
    EXPECT_EQ(fake_.live_descriptors(), 0) << "descriptor leaked";
  }

  // The text sa_getlasterror reports.
  std::string LastErrorText() {
    char text[200];
    sa_getlasterror(handle_, text, sizeof text);
    return text;
  }

  // Constructed with the fixture, so the fake is already installed when SetUp connects.
  FakeClient fake_;
  EventLog events_;
  sa_connection* handle_ = nullptr;
};

}  // namespace sabridge_test
