// What the benchmark prints after Google Benchmark's own lines: the median
// of each case's rounds (plain and measured milliseconds and their ratio) and
// the peak memory of each read.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Each round of a case runs both sides and reports the counters
// "plain_ms", "side_ms" (the side measured) and "ratio"; this keeps their
// medians by case name ("CASE/ROWS").
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(int rounds) : ConsoleReporter(OO_Tabular), rounds_(rounds) {}
  void ReportRuns(const std::vector<Run>& runs) override;

  struct Medians {
    double plain_ms = -1, side_ms = -1, ratio = -1;
  };
  Medians Of(const std::string& name) const;
  // The table of every case at every size.
  void PrintTable(const std::vector<int64_t>& sizes) const;

 private:
  int rounds_;
  std::map<std::string, Medians> medians_;
};

std::string CaseName(const std::string& c, int64_t rows);

// One line of the memory table; a growth below 0 is left blank.
struct MemoryLine {
  int64_t rows = 0;
  std::string label;
  double megabytes = 0;
  double growth = -1;
};
void PrintMemory(const std::vector<MemoryLine>& lines);

// "1.00 2.00 3.00": the machine's load average.
std::string LoadAverage();

}  // namespace bench
