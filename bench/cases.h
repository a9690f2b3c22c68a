// The cases the benchmark compares, each run the same way on either side.
#pragma once

#include <cstdint>
#include <string>

#include "bench/workloads.h"

namespace bench {

enum class Op { kRead, kUpdate, kInsert };

// What a case measures against plain SQLite: the bridge called directly,
// or the data components over it (updates through the data module's
// saExec, or through a dataset kept prepared).
enum class Side { kBridge, kComponents, kComponentsPrepared };

struct Case {
  const char* name;   // in benchmark names and probes
  Op op;
  ReadKind kind;      // for reads: how the bridge reads (plain SQLite has one way)
  const char* label;  // in the printed tables
  Side side = Side::kBridge;
};

inline constexpr Case kCases[] = {
    {"read_noscroll", Op::kRead, ReadKind::kNoScroll, "read, no-scroll cursor"},
    {"read_noscroll_counted", Op::kRead, ReadKind::kNoScrollCounted,
     "read, no-scroll, ROW_COUNTS on"},
    {"read_insensitive", Op::kRead, ReadKind::kInsensitive, "read, insensitive cursor"},
    {"update", Op::kUpdate, ReadKind::kNoScroll, "update all, one transaction"},
    {"insert", Op::kInsert, ReadKind::kNoScroll, "insert all, one transaction"},
    {"ds_read", Op::kRead, ReadKind::kInsensitive, "components: OpenQuery, fields",
     Side::kComponents},
    {"ds_update", Op::kUpdate, ReadKind::kNoScroll, "components: saExec :params",
     Side::kComponents},
    {"ds_update_prepared", Op::kUpdate, ReadKind::kNoScroll, "components: prepared :params",
     Side::kComponentsPrepared},
};

const Case* FindCase(const std::string& name);

// Runs c once on side over `rows` rows and returns the milliseconds it
// took; what only prepares the run (emptying the insert table) is not
// counted. round makes each update write new values.
double RunCase(Workloads& side, const Case& c, int64_t rows, int round);

// RunCase counts wall-clock time, or with `cpu` this thread's own CPU time
// (every side runs on the calling thread), which a machine busy with other
// work disturbs far less.
void UseCpuClock(bool cpu);

}  // namespace bench
