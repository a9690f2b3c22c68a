// What a loopback peer recorded (sessions, requests): its threads add,
// a test waits for a count and reads a copy. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "vcl/CondVar.h"

namespace testing_gw {

template <typename Item>
class RecordList {
 public:
  void Add(Item item) {
    vcl::MutexLock lock(mutex_);
    items_.push_back(std::move(item));
    added_.NotifyAll();
  }

  // Waits until at least `count` items are there; false on time-out.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout) {
    vcl::MutexLock lock(mutex_);
    return added_.WaitFor(lock, timeout, [&]() REQUIRES(mutex_) { return items_.size() >= count; });
  }

  // The items in the order they were added.
  std::vector<Item> Items() const {
    vcl::MutexLock lock(mutex_);
    return items_;
  }

 private:
  mutable vcl::Mutex mutex_;
  vcl::CondVar added_;
  std::vector<Item> items_ GUARDED_BY(mutex_);
};

}  // namespace testing_gw
