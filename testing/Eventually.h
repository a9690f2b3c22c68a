// Waits for a state that another thread or process brings about: the
// condition is asked again after a short pause until it holds or the limit
// has passed. The one way the tests wait for something they cannot be told
// of; where a clock can be injected, fix it instead (testing/FixedClocks.h).
//
//   ASSERT_TRUE(testing_gw::Eventually([&] { return Stopped(); }, "the server stops"));
//
// fails with "still waiting after 15000 ms for: the server stops".
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace testing_gw {

// Long enough for a child process started under the sanitizers on a busy
// two-core machine; a wait that needs longer names its own limit.
inline constexpr std::chrono::milliseconds kEventuallyLimit{15000};

// Short enough that a quick state is seen at once, long enough that a
// condition which reads a file or asks a service costs little.
inline constexpr std::chrono::milliseconds kEventuallyPause{2};

// Success as soon as `done` returns true; a failure naming `what` once
// `limit` has passed without it. `done` is asked at least once.
inline ::testing::AssertionResult Eventually(const std::function<bool()>& done,
                                             const std::string& what,
                                             std::chrono::milliseconds limit = kEventuallyLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return ::testing::AssertionFailure()
             << "still waiting after " << limit.count() << " ms for: " << what;
    std::this_thread::sleep_for(kEventuallyPause);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_gw
