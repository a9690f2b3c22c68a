/*
 * Takes lines from the process log through a listener, cuts off their stamps and stores them in
 * one process-wide list under a mutex. The readers work on copies of that list, so logging threads
 * can go on meanwhile. Since a new capture clears the shared list, only one should be alive at a
 * time.
 */
#include "kivlib/tests/support/LogCapture.h"

#include <algorithm>

#include "kivlib/kivLogs.h"
#include "vcl/Mutex.h"

namespace testing_gw {

namespace {

// "yyyy-mm-dd hh:nn:ss - "
constexpr size_t kStampLength = 22;

// A log listener is a plain function, so what it collects is process-wide.
vcl::Mutex g_mu;
std::vector<std::string> g_lines GUARDED_BY(g_mu);

void Collect(const std::string& line, const std::string&) {
  vcl::MutexLock lock(g_mu);
  // A line shorter than a stamp is kept whole; substr would throw for a start beyond its end.
  g_lines.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
}

}  // namespace

LogCapture::LogCapture() : buffered_before_(ProcessLog().Switches.LogBufferWhileClosed) {
  Clear();
  // Listeners only see the lines the log keeps.
  ProcessLog().Switches.LogBufferWhileClosed = true;
  ProcessLog().AddLogProc(&Collect);
}

LogCapture::~LogCapture() {
  ProcessLog().Finish();
  ProcessLog().Switches.LogBufferWhileClosed = buffered_before_;
}

std::vector<std::string> LogCapture::lines() const {
  vcl::MutexLock lock(g_mu);
  return g_lines;
}

std::string LogCapture::text() const {
  std::string all;
  for (const std::string& line : lines()) all += line + "\n";
  return all;
}

bool LogCapture::Has(const std::string& line) const {
  const std::vector<std::string> all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

bool LogCapture::Contains(const std::string& part) const {
  return text().find(part) != std::string::npos;
}

std::vector<std::string> LogCapture::Unindented() const {
  std::vector<std::string> all = lines();
  // For a line of TABs alone the search gives npos, and erasing that many characters leaves it
  // empty.
  for (std::string& line : all) line.erase(0, line.find_first_not_of('\t'));
  return all;
}

size_t LogCapture::Count(const std::string& line) const {
  const std::vector<std::string> all = Unindented();
  return static_cast<size_t>(std::count(all.begin(), all.end(), line));
}

void LogCapture::Clear() {
  vcl::MutexLock lock(g_mu);
  g_lines.clear();
}

}  // namespace testing_gw
