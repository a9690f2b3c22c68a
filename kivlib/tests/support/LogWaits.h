// Waits on the captured process log, for the tests of the gateway engines:
// a line to show up, or the engine's fake clock moved until it does.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "kivlib/tests/support/LogCapture.h"
#include "platform/clock.h"

namespace testing_gw {

// Success once `log` holds `line` (indent dropped) `times` times; a failure
// naming the line after the limit of Eventually.
::testing::AssertionResult WaitLogged(const LogCapture& log, const std::string& line,
                                      size_t times = 1);

// As WaitLogged, moving `clock` 100 ms ahead each time the line is not yet
// there: for an engine that only acts when its timers run out.
::testing::AssertionResult AdvanceUntilLogged(const LogCapture& log, plat::FakeClock& clock,
                                              const std::string& line, size_t times = 1);

}  // namespace testing_gw
