/*
 * Looks up a benchmark case by name and times one run of it on whichever Workloads object it is
 * given, by the clock UseCpuClock last chose.
 */
#include "bench/cases.h"

#include <benchmark/benchmark.h>

#include "bench/timing.h"

namespace bench {
namespace {

bool g_cpu_clock = false;

double ClockMs() { return g_cpu_clock ? ThreadCpuMs() : NowMs(); }

}  // namespace

void UseCpuClock(bool cpu) { g_cpu_clock = cpu; }

const Case* FindCase(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return &c;
  return nullptr;
}

double RunCase(Workloads& side, const Case& c, int64_t rows, int round) {
  // Emptied before the clock starts, so the deletion does not count as insert time.
  if (c.op == Op::kInsert) side.ClearInserts();
  const double start = ClockMs();
  switch (c.op) {
    case Op::kRead: {
      ReadResult r = side.ReadAll(c.kind);
      if (r.rows != rows) Fail(std::string(c.name) + ": wrong number of rows");
      // Keeps the compiler from dropping the checksum as unused.
      benchmark::DoNotOptimize(r.checksum);
      break;
    }
    case Op::kUpdate:
      side.UpdateAll(rows, round);
      break;
    case Op::kInsert:
      side.InsertAll(rows);
      break;
  }
  return ClockMs() - start;
}

}  // namespace bench
