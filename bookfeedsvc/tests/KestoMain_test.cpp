// The schedule of the cycles, by the figures of LastRun and
// ProcessInterval.
#include "bookfeedsvc/KestoMain.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// NextCycleDelay is checked as a table: the delay is last run plus interval minus now, kept
// between 1000 and 2147483647 milliseconds. A run 59900 ms ago with an interval of 60000 leaves
// 100 and is raised to 1000. Once a cycle has run, a due time already passed gives a whole
// interval instead.
TEST(NextCycleDelayTest, TheNextCycleIsDueAnIntervalAfterTheLastSuccess) {
  const vcl::TDateTime now = vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(7, 8, 9, 500);
  // One millisecond as a fraction of a day, the unit of TDateTime.
  const double ms = 1 / vcl::MSecsPerDay;
  struct Case {
    const char* what;
    vcl::TDateTime last_run;
    int32_t interval;
    bool at_start;
    int32_t delay;
  } cases[] = {
      {"never run: one second after the start", 0, 600000, true, 1000},
      {"due in 50 s at the start", now - 10000 * ms, 60000, true, 50000},
      {"due in 50 s after a cycle", now - 10000 * ms, 60000, false, 50000},
      {"passed, after a cycle: one interval", now - 86400000 * ms, 60000, false, 60000},
      {"rounded to the millisecond", now - 10000.6 * ms, 60000, false, 49999},
      {"no interval: not back to back", now - 86400000 * ms, 0, false, 1000},
      {"a negative interval", now - 86400000 * ms, -5, false, 1000},
      {"due within a second", now - 59900 * ms, 60000, false, 1000},
      {"beyond a timer's range", now + 30.0, 60000, true, 2147483647},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextCycleDelay(now, c.last_run, c.interval, c.at_start), c.delay) << c.what;
}

}  // namespace
