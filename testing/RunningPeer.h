// A program that a test starts and talks to while it runs, such as the
// other side of a shared-memory or socket test: it announces that it is set
// up by printing a line, and is killed (and reaped) when the object goes,
// unless it has ended before.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testing_gw {

// The prefix that runs a program as uid and gid 65534 without supplementary
// groups; only root may use it.
std::vector<std::string> AsNobody(const std::vector<std::string>& argv);

class RunningPeer {
 public:
  // Starts `argv` (argv[0] a path) with its output collected. A program that
  // cannot be started fails the test at FirstLine.
  explicit RunningPeer(const std::vector<std::string>& argv);
  ~RunningPeer();
  RunningPeer(const RunningPeer&) = delete;
  RunningPeer& operator=(const RunningPeer&) = delete;

  // Its first line of output, without the line end, once it has written it
  // (waiting as Eventually does); "" when it ended or did not write one in
  // time.
  std::string FirstLine();

  // Kills it with SIGKILL and waits for its end; true once it has ended.
  bool Kill();

  plat::Process* process() { return process_.get(); }

 private:
  std::unique_ptr<plat::Process> process_;
};

}  // namespace testing_gw
