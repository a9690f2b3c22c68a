// The bridge over the client library, and the data components over the
// bridge, against plain SQLite, side by side in one run on the same database
// files: reading, updating and inserting every row of a table of 10,000,
// 100,000 and 1,000,000 rows. Each round of a case runs both sides, one
// right after the other (which goes first alternates), so that the
// machine's load falls on both alike; the ratio is taken per round and its
// median printed. Then the peak memory of each read, each in a process of
// its own.
//
//   sqlany_bench [--rows=N,N,...] [--rounds=N] [--memory=0|1] [--dir=FOLDER]
//                [--clock=cpu] [Google Benchmark flags]
//
// --clock=cpu times each side by the thread's CPU time instead of the wall
// clock, for a machine loaded with other work.
//
// bench/run.sh builds it (Release) and runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bridge_side.h"
#include "bench/cases.h"
#include "bench/components_side.h"
#include "bench/data_module.h"
#include "bench/peak_memory.h"
#include "bench/plain_side.h"
#include "bench/report.h"
#include "testing/TempDir.h"

namespace bench {
namespace {

struct Options {
  std::vector<int64_t> rows{10000, 100000, 1000000};
  int rounds = 5;
  bool memory = true;
  std::string dir;  // "" : a temporary folder
  // Child mode: run one case once ("CASE/plain" or "CASE/side") and print
  // its memory.
  std::string probe;
  std::string probe_file;
  int64_t probe_rows = 0;
};

// Takes this program's own flags out of argv.
Options ParseOptions(int* argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* flag) -> const char* {
      size_t n = std::strlen(flag);
      return a.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--rows=")) {
      o.rows.clear();
      std::stringstream list(v);
      for (std::string n; std::getline(list, n, ',');) o.rows.push_back(std::stoll(n));
    } else if (const char* v = value("--rounds=")) {
      o.rounds = std::max(1, std::atoi(v));
    } else if (const char* v = value("--memory=")) {
      o.memory = std::atoi(v) != 0;
    } else if (const char* v = value("--dir=")) {
      o.dir = v;
    } else if (a == "--clock=cpu") {
      UseCpuClock(true);
    } else if (const char* v = value("--probe=")) {
      o.probe = v;
    } else if (const char* v = value("--probe_file=")) {
      o.probe_file = v;
    } else if (const char* v = value("--probe_rows=")) {
      o.probe_rows = std::stoll(v);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return o;
}

// The sides of one file, opened on first use and kept for every round.
class Sides {
 public:
  Sides(std::string file, int64_t rows) : file_(std::move(file)), rows_(rows) {}
  // Plain SQLite, or the side case `c` measures.
  Workloads& Get(bool measured, const Case& c) {
    if (!measured) return Open(plain_, file_);
    switch (c.side) {
      case Side::kComponents:
        return Open(components_, file_, bench::ClientFolder(), ComponentsSide::Statements::kSaExec);
      case Side::kComponentsPrepared:
        return Open(prepared_, file_, bench::ClientFolder(),
                    ComponentsSide::Statements::kKeptPrepared);
      case Side::kBridge:
        break;
    }
    return Open(bridge_, file_, bench::ClientFolder());
  }
  int64_t rows() const { return rows_; }
  int NextRound() { return ++round_; }

 private:
  template <typename T, typename... Args>
  static Workloads& Open(std::unique_ptr<T>& side, const Args&... args) {
    if (!side) side = std::make_unique<T>(args...);
    return *side;
  }

  std::string file_;
  int64_t rows_;
  int round_ = 0;
  std::unique_ptr<PlainSide> plain_;
  std::unique_ptr<BridgeSide> bridge_;
  std::unique_ptr<ComponentsSide> components_;
  std::unique_ptr<ComponentsSide> prepared_;
};

// One round: both sides, the measured one first in every other round.
void RunRound(benchmark::State& state, Sides* sides, const Case* c) {
  int round = 0;
  for (auto _ : state) {
    double ms[2] = {0, 0};  // plain, measured
    for (int turn = 0; turn < 2; ++turn) {
      bool measured = (turn + round) % 2 == 1;
      ms[measured] = RunCase(sides->Get(measured, *c), *c, sides->rows(), sides->NextRound());
    }
    ++round;
    state.SetIterationTime(ms[1] / 1000);
    state.counters["plain_ms"] = ms[0];
    state.counters["side_ms"] = ms[1];
    state.counters["ratio"] = ms[1] / ms[0];
  }
}

// In the child: runs the case once and prints its memory.
int Probe(const Options& o) {
  size_t slash = o.probe.find('/');
  const Case* c = FindCase(o.probe.substr(0, slash));
  if (!c || slash == std::string::npos) Fail("unknown probe " + o.probe);
  Sides sides(o.probe_file, o.probe_rows);
  Workloads& side = sides.Get(o.probe.substr(slash + 1) == "side", *c);  // connected first
  ProbeThisProcess([&] { RunCase(side, *c, o.probe_rows, 1); });
  return 0;
}

MemoryLine Measure(const std::string& file, int64_t rows, const Case& c, bool measured,
                   const std::string& label) {
  MemoryUse use = ProbeInChild({"--probe=" + std::string(c.name) + (measured ? "/side" : "/plain"),
                                "--probe_file=" + file, "--probe_rows=" + std::to_string(rows)});
  return MemoryLine{rows, label, use.peak_kb / 1024.0, (use.peak_kb - use.before_kb) / 1024.0};
}

// The reads' peak memory, and the bytes of data they read.
std::vector<MemoryLine> MeasureMemory(const Options& o,
                                      const std::map<int64_t, std::string>& files) {
  std::vector<MemoryLine> lines;
  for (int64_t rows : o.rows) {
    const std::string& file = files.at(rows);
    double data = static_cast<double>(PlainSide(file).DataBytes());
    char label[64];
    std::snprintf(label, sizeof label, "data in the table (%.0f B a row)", data / rows);
    lines.push_back(MemoryLine{rows, label, data / 1048576.0, -1});
    lines.push_back(Measure(file, rows, kCases[0], false, "read, plain loop"));
    for (const Case& c : kCases)
      if (c.op == Op::kRead) lines.push_back(Measure(file, rows, c, true, c.label));
  }
  return lines;
}

int Main(int argc, char** argv) {
  Options o = ParseOptions(&argc, argv);
  if (!o.probe.empty()) return Probe(o);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  std::unique_ptr<testing_gw::TempDir> temp;
  std::string dir = o.dir;
  if (dir.empty()) {
    temp = std::make_unique<testing_gw::TempDir>();
    dir = temp->path();
  }
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  std::map<int64_t, std::string> files;
  std::vector<std::unique_ptr<Sides>> sides;
  for (int64_t rows : o.rows) {
    std::string file = dir + "/bench-" + std::to_string(rows) + ".db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    CreateBenchDatabase(file, rows);
    files[rows] = file;
    sides.push_back(std::make_unique<Sides>(file, rows));
    Sides* s = sides.back().get();
    for (const Case& c : kCases) {
      const Case* cp = &c;
      benchmark::RegisterBenchmark(CaseName(c.name, rows).c_str(),
                                   [s, cp](benchmark::State& st) { RunRound(st, s, cp); })
          ->Iterations(1)
          ->Repetitions(o.rounds)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  RatioReporter reporter(o.rounds);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable(o.rows);
  sides.clear();  // every connection closed before the probes open theirs
  if (o.memory) PrintMemory(MeasureMemory(o, files));
  std::printf("\nload average at end: %s\n", LoadAverage().c_str());
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
