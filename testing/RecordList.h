// What a loopback peer recorded (sessions, requests): its threads add,
// a test waits for a count and reads a copy. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace testing_gw {

template <typename Item>
class RecordList {
 public:
  void Add(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
    added_.notify_all();
  }

  // Waits until at least `count` items are there; false on time-out.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, timeout, [&] { return items_.size() >= count; });
  }

  // The items in the order they were added.
  std::vector<Item> Items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<Item> items_;
};

}  // namespace testing_gw
