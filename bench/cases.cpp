#include "bench/cases.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

const Case* FindCase(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return &c;
  return nullptr;
}

double RunCase(Workloads& side, const Case& c, int64_t rows, int round) {
  if (c.op == Op::kInsert) side.ClearInserts();
  auto start = std::chrono::steady_clock::now();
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
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace bench
