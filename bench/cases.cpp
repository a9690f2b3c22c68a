#include "bench/cases.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

namespace bench {
namespace {

bool g_cpu_clock = false;

double NowMs() {
  if (g_cpu_clock) {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void UseCpuClock(bool cpu) { g_cpu_clock = cpu; }

const Case* FindCase(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return &c;
  return nullptr;
}

double RunCase(Workloads& side, const Case& c, int64_t rows, int round) {
  if (c.op == Op::kInsert) side.ClearInserts();
  const double start = NowMs();
  switch (c.op) {
    case Op::kRead: {
      ReadResult r = side.ReadAll(c.kind);
      if (r.rows != rows) Fail(std::string(c.name) + ": wrong number of rows");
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
  return NowMs() - start;
}

}  // namespace bench
