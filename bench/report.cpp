/*
 * Collects the counters of finished benchmark runs and prints result tables. Each reported batch
 * fills a map keyed by case name, which the ratio table reads, so that table comes after the runs;
 * the memory table and load average use none of this state.
 */
#include "bench/report.h"

#include <cstdio>
#include <fstream>

#include "bench/cases.h"

namespace bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // With one round the library computes no aggregates, so the lone iteration stands in for the
    // median.
    bool single = rounds_ == 1 && run.run_type == Run::RT_Iteration;
    if (!median && !single) continue;
    auto counter = [&](const char* name) {
      auto it = run.counters.find(name);
      return it == run.counters.end() ? -1.0 : it->second.value;
    };
    // function_name lacks the suffixes the library adds for iterations and repetitions, so it
    // matches CaseName's text.
    medians_[run.run_name.function_name] =
        Medians{counter("plain_ms"), counter("side_ms"), counter("ratio")};
  }
}

RatioReporter::Medians RatioReporter::Of(const std::string& name) const {
  auto it = medians_.find(name);
  return it == medians_.end() ? Medians{} : it->second;
}

void RatioReporter::PrintTable(const std::vector<int64_t>& sizes) const {
  std::printf(
      "\nBridge and data components against plain SQLite, both sides in each round (in"
      " turns), medians of %d rounds\n",
      rounds_);
  std::printf("%-10s %-32s %12s %12s %8s\n", "rows", "case", "plain ms", "side ms", "ratio");
  for (int64_t rows : sizes) {
    for (const Case& c : kCases) {
      // A case that never ran prints -1.0. The ratio is the median of the rounds' ratios:
      // side/plain of 30/10, 20/20 and 60/30 gives 2.00, though the medians are 30 and 20.
      Medians m = Of(CaseName(c.name, rows));
      std::printf("%-10lld %-32s %12.1f %12.1f %8.2f\n", static_cast<long long>(rows), c.label,
                  m.plain_ms, m.side_ms, m.ratio);
    }
  }
}

std::string CaseName(const std::string& c, int64_t rows) { return c + "/" + std::to_string(rows); }

void PrintMemory(const std::vector<MemoryLine>& lines) {
  std::printf(
      "\nPeak resident memory, each case in a process of its own (VmHWM; growth = peak -"
      " resident set before the case)\n");
  std::printf("%-10s %-32s %10s %10s\n", "rows", "case", "MB", "growth MB");
  for (const MemoryLine& line : lines) {
    std::printf("%-10lld %-32s %10.1f", static_cast<long long>(line.rows), line.label.c_str(),
                line.megabytes);
    if (line.growth >= 0) std::printf(" %10.1f", line.growth);
    std::printf("\n");
  }
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  // If the file can't be read, only the two spaces remain.
  return a + " " + b + " " + c;
}

}  // namespace bench
