/*
 * Clock readings whose differences give durations, with helpers for summarising rounds and parsing
 * flags.
 */
#include "bench/timing.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace bench {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Timed(const std::function<void()>& work) {
  const double start = NowMs();
  work();
  return NowMs() - start;
}

// Needs at least one value. Sorts its own copy; an even count averages the middle two, so 4, 1, 3,
// 2 gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* FlagValue(const char* arg, const char* flag) {
  const size_t n = std::strlen(flag);
  // The result points into arg; "--rows=" alone gives an empty string, not nullptr.
  return std::strncmp(arg, flag, n) == 0 ? arg + n : nullptr;
}

}  // namespace bench
