/*
 * Starts a program with its output piped, polls that output for a complete line, and ends the
 * program with a signal that it cannot catch. Without a process, the methods return an empty or
 * false result.
 */
#include "testing/RunningPeer.h"

#include <signal.h>

#include "testing/Eventually.h"

namespace testing_gw {

std::vector<std::string> AsNobody(const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

RunningPeer::RunningPeer(const std::vector<std::string>& argv) {
  plat::ProcessOptions options;
  options.output = plat::StreamMode::kPipe;
  process_ = plat::Process::Start(argv, options);
}

RunningPeer::~RunningPeer() { Kill(); }

std::string RunningPeer::FirstLine() {
  if (!process_) return "";
  bool ended = false;
  const ::testing::AssertionResult written = Eventually(
      [&] {
        // An exit ends the polling too, so a program that dies silently does not use up the
        // time-out.
        ended = process_->Wait(10);
        return ended || process_->output().find('\n') != std::string::npos;
      },
      "a line from the peer");
  const std::string& out = process_->output();
  const size_t end = out.find('\n');
  if (!written) ADD_FAILURE() << written.message();
  // A program that ended without a full line gives "" but adds no failure here, so callers check
  // the result.
  if (!written || end == std::string::npos) return "";
  return out.substr(0, end);
}

bool RunningPeer::Kill() {
  if (!process_) return false;
  process_->Kill(SIGKILL);
  return process_->Wait(plat::kProcessWaitForever);
}

}  // namespace testing_gw

