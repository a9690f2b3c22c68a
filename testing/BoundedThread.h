// A thread whose end is awaited with a limit: in a test a hang is the fault
// under test, so it ends the program instead of blocking the run.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace testing_gw {

inline constexpr std::chrono::seconds kHangLimit{10};

class BoundedThread {
 public:
  explicit BoundedThread(std::function<void()> body) {
    std::packaged_task<void()> task(std::move(body));
    finished_ = task.get_future();
    thread_ = std::thread(std::move(task));
  }
  ~BoundedThread() { Join(); }
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;

  // Waits at most kHangLimit, then rethrows what the body threw.
  void Join() {
    if (!thread_.joinable()) return;
    if (finished_.wait_for(kHangLimit) != std::future_status::ready) {
      std::fprintf(stderr, "thread did not finish: hang\n");
      std::abort();
    }
    thread_.join();
    finished_.get();
  }

 private:
  std::future<void> finished_;
  std::thread thread_;
};

}  // namespace testing_gw
