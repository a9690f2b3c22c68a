// A host for synchronisation processes in tests: the queued steps run from
// a command loop on the test thread, as the engine runs them, and progress
// reports are only recorded.
#pragma once

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "kivlib/kivBaseCommandProc.h"
#include "platform/message_window.h"
#include "testing/Eventually.h"
#include "websyncsvc/SyncHost.h"

namespace websyncsvc_test {

class TestSyncHost : public TBaseCommandProc, public TSyncHost {
 public:
  explicit TestSyncHost(TdmBase& data_module) : data_module_(data_module) {}

  void QueueCall(const void* owner, std::function<void()> step) override {
    steps_.push_back({owner, std::move(step)});
    PostCommand(kStepCommand, 0);
  }
  void CancelCalls(const void* owner) override {
    for (auto& step : steps_)
      if (step.first == owner) step.second = nullptr;
  }
  TdmBase& DataModule() override { return data_module_; }
  void ReportProgress(TProgressSender sender) override { progress.push_back(sender); }

  // Runs the thread's messages until `done` holds (bounded by Eventually's
  // limit).
  ::testing::AssertionResult RunUntil(const std::function<bool()>& done, const std::string& what) {
    return testing_gw::Eventually(
        [&] {
          plat::MSG msg;
          while (plat::PeekMessage(msg, plat::PM_REMOVE)) plat::DispatchMessage(msg);
          return done();
        },
        what);
  }
  size_t PendingSteps() const { return steps_.size(); }

  std::vector<TProgressSender> progress;

 protected:
  bool HandleCommand(TMessage& message) override {
    if (message.Msg != kStepCommand || steps_.empty()) return false;
    std::function<void()> step = std::move(steps_.front().second);
    steps_.pop_front();
    if (step) step();
    return true;
  }

 private:
  static constexpr uint32_t kStepCommand = 1133;

  TdmBase& data_module_;
  std::deque<std::pair<const void*, std::function<void()>>> steps_;
};

}  // namespace websyncsvc_test
