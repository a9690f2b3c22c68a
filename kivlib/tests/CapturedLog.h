// Points the process log at a temporary file for one test and keeps every
// line it writes, without time stamps, for the test to look at.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kivlib/kivLogs.h"
#include "testing/TempDir.h"

class CapturedLog {
 public:
  CapturedLog() {
    Lines().clear();
    ProcessLog().AddLogProc(&Keep);
    ProcessLog().SetLogFileName(dir_.File("test.log"));
  }
  ~CapturedLog() { ProcessLog().CloseLogFile(); }

  // The lines so far, each without its stamp and " - ".
  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines();
  }
  bool Has(const std::string& line) {
    for (const std::string& l : Taken())
      if (l == line) return true;
    return false;
  }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static void Keep(const std::string& line) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(line.size() >= 22 ? line.substr(22) : line);
  }

  testing_gw::TempDir dir_;
};
