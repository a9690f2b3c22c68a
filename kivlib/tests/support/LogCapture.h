// Collects the process log's lines for one test, each without its time
// stamp and " - ", its indent TABs kept. The log needs no file meanwhile:
// lines are kept in memory while it has none.
//
// The process log is the system's (kivlib), so this lives beside kivlib's
// tests rather than in testing/, which holds helpers of the layers only;
// the tests of kivlib and of every folder above it link gw_kivlib_testing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_gw {

class LogCapture {
 public:
  // Starts from no lines, even when an earlier capture has left some.
  LogCapture();
  // Finishes the process log (its file closed, its listeners and buffered
  // lines dropped), so that nothing of this test reaches a later one.
  ~LogCapture();

  std::vector<std::string> lines() const;
  // Every line followed by "\n".
  std::string text() const;
  // Some line is exactly `line`.
  bool Has(const std::string& line) const;
  // Some line holds `part`.
  bool Contains(const std::string& part) const;
  // The lines without their indent TABs.
  std::vector<std::string> Unindented() const;
  // How many lines are `line` once their indent TABs are dropped.
  size_t Count(const std::string& line) const;
  // Forgets the lines so far.
  void Clear();

 private:
  bool buffered_before_;
};

}  // namespace testing_gw
