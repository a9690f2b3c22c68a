// Collects the process log's lines for a test: each line without its time
// stamp, the indent TABs kept.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kivlib/kivLogs.h"

namespace lib_test {

class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().clear();
    // Listeners only see lines the log keeps; keep them in memory.
    ProcessLog().Switches.LogBufferWhileClosed = true;
    ProcessLog().AddLogProc(&LogCapture::Collect);
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(Mutex());
    return Lines();
  }
  // All lines, each followed by "\n".
  std::string text() const {
    std::string all;
    for (const std::string& line : lines()) all += line + "\n";
    return all;
  }
  bool Contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  void Clear() {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().clear();
  }

 private:
  // "yyyy-mm-dd hh:nn:ss - "
  static constexpr size_t kStampLength = 22;

  static void Collect(const std::string& line) {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

}  // namespace lib_test
