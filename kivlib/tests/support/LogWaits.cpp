/*
 * Polls the captured log through Eventually until a line has been seen often enough.
 */
#include "kivlib/tests/support/LogWaits.h"

#include "testing/Eventually.h"

namespace testing_gw {

::testing::AssertionResult WaitLogged(const LogCapture& log, const std::string& line,
                                      size_t times) {
  return Eventually([&] { return log.Count(line) >= times; }, "the line " + line);
}

::testing::AssertionResult AdvanceUntilLogged(const LogCapture& log, plat::FakeClock& clock,
                                              const std::string& line, size_t times) {
  return Eventually(
      [&] {
        // Looked up before the clock moves, so a line that is already there costs the engine no
        // time.
        if (log.Count(line) >= times) return true;
        clock.Advance(100);
        return false;
      },
      "the line " + line);
}

}  // namespace testing_gw
